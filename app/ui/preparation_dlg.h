// The small modal dialog "仕掛け" in which one key is prepared: a treatment
// from a list and a range on a slider. "設置" installs the choice in the
// plug-in at once and plays the key for one second; the dialog stays open so
// several settings can be tried.
#pragma once

#include <QDialog>
#include <cstdint>

class CVstHostMain;
class QComboBox;
class QPushButton;
class QSlider;

class CPreparationDlg : public QDialog {
    Q_OBJECT
  public:
    // Control ids of the template, kept as object names.
    static constexpr int kTreatmentListId = 1006;
    static constexpr int kRangeSliderId = 1009;
    static constexpr int kInstallButtonId = 1000;

    // The opener fills note, method, range and host, then runs exec(); however
    // the dialog closes, method and range hold the values last installed (or
    // those given). Thread: UI.
    explicit CPreparationDlg(QWidget* parent = nullptr);

    // Fills the list and positions the slider from method and range; exec()
    // runs it first. Thread: UI.
    void OnInitDialog();
    // The install button. Thread: UI.
    void OnInstall();

    std::int32_t note = 0;
    std::int32_t method = 0;
    float range = 2.0f;
    CVstHostMain* host = nullptr;  // not owned

    // For tests. Thread: UI.
    QComboBox* treatmentList() const { return list_; }
    QSlider* rangeSlider() const { return slider_; }
    QPushButton* installButton() const { return install_; }

  public slots:
    int exec() override;

  private:
    QComboBox* list_;
    QSlider* slider_;
    QPushButton* install_;
};
