object frmABUT: TfrmABUT
  Left = 192
  Top = 107
  BorderIcons = []
  BorderStyle = bsToolWindow
  Caption = 'バージョン情報'
  ClientHeight = 124
  ClientWidth = 325
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Position = poDesktopCenter
  PixelsPerInch = 96
  TextHeight = 12
  object Button1: TButton
    Left = 256
    Top = 100
    Width = 61
    Height = 21
    Caption = 'Close'
    TabOrder = 0
    OnClick = Button1Click
  end
end
