/*
 * Builds the preparation dialog from dialog units, refills its list and slider from note, method
 * and range on every exec(), and on install stores the choice back, applies it through the host
 * and plays the key. exec() calls OnInitDialog() before the modal loop because the opener sets the
 * fields only after construction. The wait between note-on and note-off excludes user input, so
 * the dialog cannot be used again while a preview is sounding.
 */
#include "app/ui/preparation_dlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>

#include "app/host/vst_host_main.h"
#include "app/session/engine_setup.h"
#include "app/session/preparations.h"
#include "app/ui/dialog_units.h"
#include "app/ui/ui_wait.h"
#include "plugin/keyboard/instrument_names.h"

namespace {

// Milliseconds the preview key sounds between its note-on and its note-off.
constexpr int kPreviewMs = 1000;
// Used as the velocity of both the note-on and the note-off.
constexpr int kPreviewVelocity = 64;

}  // namespace

CPreparationDlg::CPreparationDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("仕掛け"));
    setFont(DialogTemplateFont());
    const DialogUnits units(font());
    // The font has to be set first, because DialogUnits converts the template's 187 x 59 units
    // with font().
    setFixedSize(units.toPixels(0, 0, 187, 59).size());

    list_ = new QComboBox(this);
    list_->setObjectName(QString::number(kTreatmentListId));
    list_->setEditable(false);
    // The template's 71 units include the dropped-down list; the closed box is
    // one line high.
    const QRect listRect = units.toPixels(7, 7, 77, 71);
    // The height comes from sizeHint(), so the closed box stays one line high.
    list_->setGeometry(listRect.x(), listRect.y(), listRect.width(), list_->sizeHint().height());

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QString::number(kRangeSliderId));
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setGeometry(units.toPixels(95, 7, 85, 15));

    install_ = new QPushButton(QStringLiteral("設置"), this);
    install_->setObjectName(QString::number(kInstallButtonId));
    install_->setGeometry(units.toPixels(50, 37, 79, 15));
    install_->setAutoDefault(false);
    connect(install_, &QPushButton::clicked, this, &CPreparationDlg::OnInstall);
}

int CPreparationDlg::exec() {
    // It runs on every exec(), so a reused dialog shows the fields as they are now.
    OnInitDialog();
    return QDialog::exec();
}

void CPreparationDlg::OnInitDialog() {
    // The list is cleared first, so a second exec() does not add the names twice.
    list_->clear();
    for (const char* name : keyboard::kTreatmentNamesJapanese) {
        list_->addItem(QString::fromUtf8(name));
    }
    list_->setCurrentIndex(InitialTreatmentSelection(method));
    slider_->setRange(kRangePositionMin, kRangePositionMax);
    slider_->setValue(InitialRangePosition(range));
}

void CPreparationDlg::OnInstall() {
    // The fields are stored even when host is null, so the opener reads back what was last
    // installed.
    method = list_->currentIndex();
    range = RangeFromPosition(slider_->value());
    if (host != nullptr) {
        ApplyPreparation(*host, note, method, range);
        // Status 0x90 is a MIDI note-on on channel 1.
        host->sendMidiMessage(0x90, note, kPreviewVelocity);
    }
    WaitWithoutInput(kPreviewMs);
    if (host != nullptr) {
        // Status 0x80 is the matching note-off.
        host->sendMidiMessage(0x80, note, kPreviewVelocity);
    }
}
