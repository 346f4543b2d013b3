// Fixtures of the painted-control tests: an offscreen QApplication, a recorder
// for the program's messages, a parent widget that stands in for the dialog, and
// the kind objects torn down after every test so each starts with empty tables.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "app/platform/app_message.h"
#include "app/ui/painted_static.h"
#include "app/ui/resource_bitmaps.h"
#include "tests/message_recorder.h"
#include "tests/ui/ui_test_application.h"

inline QRgb pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

// A dialog-sized parent; controls are made on demand and die with it.
class ControlsTest : public ::testing::Test {
  protected:
    ControlsTest() {
        testApplication();
        dialog_ = std::make_unique<QWidget>();
        dialog_->setFixedSize(724, 200);
        dialog_->show();
    }

    CPaintedStatic* makeControl(int id = 1006) { return new CPaintedStatic(dialog_.get(), id); }

    QWidget* dialog() { return dialog_.get(); }

    MessageRecorder messages_;
    std::unique_ptr<QWidget> dialog_;
};
