// The program's pictures and fonts: bitmaps 129 (background), 130 and 131
// (button faces) are drawn in code, icon 128 is a set of PNGs compiled into the
// library.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>

constexpr int kBackgroundBitmapId = 129;
constexpr int kButtonReleasedBitmapId = 130;
constexpr int kButtonPressedBitmapId = 131;
constexpr int kAppIconId = 128;

// Bitmap 129 (800 x 600), 130 or 131 (80 x 30) in Format_RGB32; a null image for
// any other id. Thread: any (a QImage is not a widget).
QImage LoadBitmapResource(int id);

// Icon 128 in all its sizes. Thread: UI.
QIcon KorvaneAppIcon();

// Maps the Windows faces the dialogs ask for ("ＭＳ Ｐゴシック" and its kin) to
// the IPA Gothic faces. Call once after QApplication exists. Thread: UI.
void InstallKorvaneFonts();

// The default font of an off-screen image: IPAPGothic at a pixel size of 16,
// drawn without antialiasing so that text keeps its exact colour. Thread: UI.
QFont OffscreenDefaultFont();
