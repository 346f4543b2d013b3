/*
 * Builds the fixed-size about box from dialog-unit coordinates. The template font is set before
 * DialogUnits measures font(), so the units match the face actually shown, and each child is
 * placed by converting its unit rectangle to pixels.
 */
#include "app/ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/ui/dialog_units.h"
#include "app/ui/resource_bitmaps.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("KorvaneAppのﾊﾞｰｼﾞｮﾝ情報"));
    setFont(DialogTemplateFont());
    const DialogUnits units(font());
    setFixedSize(units.toPixels(0, 0, 235, 55).size());

    auto* icon = new QLabel(this);
    const QRect iconRect = units.toPixels(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(KorvaneAppIcon().pixmap(iconRect.size()));

    auto* version = new QLabel(QStringLiteral("KorvaneApp Version 1.0"), this);
    version->setGeometry(units.toPixels(40, 14, 119, 8));
    // The 8-unit height can be shorter than the text needs; the size hint keeps the line from
    // being clipped.
    version->setMinimumHeight(version->sizeHint().height());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(units.toPixels(178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
