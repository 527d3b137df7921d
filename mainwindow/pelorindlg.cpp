#include "mainwindow/pelorindlg.h"
#include "app/log.h"
#include <QPixmap>

PelorinDlg::PelorinDlg(QWidget *parent) : ParentDialog(parent)
{
    InitUI();
    InitINI();
}

PelorinDlg::~PelorinDlg()
{
    writeLog(QStringLiteral("~PelorinDlg"));
    devTrace(QStringLiteral("~PelorinDlg"), QStringLiteral("~PelorinDlg"));
}

void PelorinDlg::InitUI()
{
    const QPixmap background(QStringLiteral(":/image/main/bkg_Pelorin.png"));
    resize(background.isNull() ? QSize(851, 602) : background.size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/image/main/bkg_Pelorin.png);}"));
}
