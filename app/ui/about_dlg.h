// The about box "KorvaneAppのﾊﾞｰｼﾞｮﾝ情報": the icon, the version line and OK.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    // Thread: UI.
    explicit CAboutDlg(QWidget* parent = nullptr);
};
