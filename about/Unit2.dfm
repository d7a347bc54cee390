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
  object Label2: TLabel
    Left = 140
    Top = 32
    Width = 160
    Height = 15
    Caption = 'version.2.0.5   2001'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -15
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
  end
  object Label3: TLabel
    Left = 28
    Top = 48
    Width = 30
    Height = 30
    Caption = 'ねむり猫'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -15
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
    WordWrap = True
  end
  object Label4: TLabel
    Left = 56
    Top = 68
    Width = 33
    Height = 11
    Caption = '工作所'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
    Transparent = True
    WordWrap = True
  end
  object Shape1: TShape
    Left = 8
    Top = 48
    Width = 17
    Height = 61
    Brush.Color = clRed
    Pen.Style = psClear
  end
  object Shape2: TShape
    Left = 28
    Top = 80
    Width = 53
    Height = 13
    Brush.Color = clRed
    Pen.Style = psClear
  end
  object Shape3: TShape
    Left = 28
    Top = 96
    Width = 53
    Height = 13
    Brush.Color = clRed
    Pen.Style = psClear
  end
  object Label5: TLabel
    Left = 28
    Top = 108
    Width = 60
    Height = 11
    Caption = 'sinze 1997'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
    Transparent = True
    WordWrap = True
  end
  object Label6: TLabel
    Left = 100
    Top = 52
    Width = 32
    Height = 16
    Caption = '眠猫'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
  end
  object Button1: TButton
    Left = 256
    Top = 100
    Width = 61
    Height = 21
    Caption = 'Close'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Label1: TLabel
    Left = 120
    Top = 20
    Width = 8
    Height = 15
    Caption = '2'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -15
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
  end
  object Label9: TLabel
    Left = 8
    Top = 12
    Width = 114
    Height = 19
    Caption = 'ぽるみん時計'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clWindowText
    Font.Height = -19
    Font.Name = 'ＭＳ ゴシック'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object HTLabel1: THTLabel
    Left = 108
    Top = 72
    Width = 187
    Height = 12
    Cursor = crHandPoint
    Caption = 'http://www.example.com/neko/'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = 50266112
    Font.Height = -12
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsUnderline]
    ParentFont = False
  end
  object HTLabel2: THTLabel
    Left = 108
    Top = 88
    Width = 82
    Height = 12
    Cursor = crHandPoint
    Caption = 'neko@example.com'
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = 50266112
    Font.Height = -12
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = [fsUnderline]
    ParentFont = False
  end
end
