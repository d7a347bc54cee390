object frmMMCLK: TfrmMMCLK
  Left = 16
  Top = 21
  BorderStyle = bsNone
  Caption = 'ぽるみん時計'
  ClientHeight = 201
  ClientWidth = 393
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  PopupMenu = PopupMenu1
  OnCreate = FormCreate
  Icon.Data = {bitmap 'icon48.bmp'}
  PixelsPerInch = 96
  TextHeight = 12
  object img1: TImage
    Left = 8
    Top = 8
    Width = 229
    Height = 256
    Visible = False
    Picture.Data = {bitmap 'img1.bmp'}
  end
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 105
    Height = 105
    Enabled = False
    Visible = False
  end
  object FormRgn1: TFormRgn
    Left = 8
    Top = 40
    Width = 105
    Height = 105
    OnMouseDown = FormMouseDown
    OnMouseMove = FormMouseMove
  end
  object img2: TImage
    Left = 168
    Top = 8
    Width = 53
    Height = 49
    Picture.Data = {bitmap 'img2.bmp'}
  end
  object img3: TImage
    Left = 228
    Top = 12
    Width = 45
    Height = 49
    Picture.Data = {bitmap 'img3.bmp'}
  end
  object img4: TImage
    Left = 280
    Top = 12
    Width = 45
    Height = 53
    Picture.Data = {bitmap 'img4.bmp'}
  end
  object img5: TImage
    Left = 332
    Top = 12
    Width = 45
    Height = 53
    Picture.Data = {bitmap 'img5.bmp'}
  end
  object imgme1: TImage
    Left = 100
    Top = 80
    Width = 66
    Height = 55
    AutoSize = True
    Picture.Data = {bitmap 'imgme1.bmp'}
  end
  object imgme2: TImage
    Left = 176
    Top = 80
    Width = 66
    Height = 55
    AutoSize = True
    Picture.Data = {bitmap 'imgme2.bmp'}
  end
  object Timer1: TTimer
    Interval = 200
    OnTimer = Timer1Timer
    Left = 8
    Top = 8
  end
  object PopupMenu1: TPopupMenu
    Left = 40
    Top = 8
    object ViewTop: TMenuItem
      Caption = '最前面に表示(&Z)'
      ShortCut = 16474
      OnClick = ViewTopClick
    end
    object N2: TMenuItem
      Caption = '-'
    end
    object S1: TMenuItem
      Caption = '位置、状態を保存(&S)'
      ShortCut = 16467
      OnClick = SaveNowClock
    end
    object N3: TMenuItem
      Caption = '-'
    end
    object A1: TMenuItem
      Caption = 'バージョン表示(&A)'
      OnClick = A1Click
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object Exit1: TMenuItem
      Caption = '終了(&Q)'
      ShortCut = 16465
      OnClick = Exit1Click
    end
  end
  object fileIN1: TfileIN
    FileName = 'mdef1.RG'
    Left = 72
    Top = 8
  end
  object fileIN2: TfileIN
    FileName = 'mdef2.rg'
    Left = 104
    Top = 8
  end
  object fileIN3: TfileIN
    FileName = 'mdef3.rg'
    Left = 136
    Top = 8
  end
  object fileIN4: TfileIN
    FileName = 'mdef4.rg'
    Left = 168
    Top = 8
  end
  object fileIN5: TfileIN
    FileName = 'mdef5.rg'
    Left = 200
    Top = 8
  end
end
