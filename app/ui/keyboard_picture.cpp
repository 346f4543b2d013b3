/*
 * Builds piano keyboards and paints them into the off-screen images of painted controls. Each
 * Create appends a View, whose key table gives every note in its range a kind, a rectangle and a
 * colour. Drawing paints the white keys and their separators first, then the black keys over them,
 * with marks painted over the key colour. A press is hit-tested to a note and reported through
 * keyPressed, then painted red until the release redraws every view. Drawing only reaches the
 * off-screen image; Present shows it.
 */
#include "app/ui/keyboard_picture.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QPainter>
#include <QPointer>

#include "app/platform/app_message.h"

// Until Create sets the range, lowNote 0 and highNote -1 give an empty range. The first markCount
// entries of marks hold marked notes in the order they were added, and duplicates are allowed.
struct CKeyboardPicture::View {
    QPointer<CPaintedStatic> control;
    int width = 0, height = 0;
    int lowNote = 0, highNote = -1;
    std::vector<CKeyboardPicture::Key> keys;
    double whiteKeyWidth = 0.0;
    std::array<int, CKeyboardPicture::kMaxMarks> marks{};
    int markCount = 0;

    // Searches only the first markCount entries, so values left beyond them after ClearMarks never
    // count as marks.
    bool marked(int note) const {
        return std::find(marks.begin(), marks.begin() + markCount, note) !=
               marks.begin() + markCount;
    }
};

namespace {

using View = CKeyboardPicture::View;

constexpr QRgb kNaturalWhite = 0xFFFFFFFF;
constexpr QRgb kNaturalBlack = 0xFF000000;

// This is the pitch class with C as 0; classes 1, 3, 6, 8 and 10 are the sharps. For example, 61 %
// 12 = 1, so 61 is black.
bool isBlack(int note) {
    switch (note % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

QRgb naturalColour(int kind) {
    return kind == 1 ? kNaturalBlack : kNaturalWhite;
}

// Works in two passes: the first counts width units to find whiteKeyWidth, the second lays the
// keys out left to right. Example: notes 60..64 (C C# D D# E) hold three white keys, and the inner
// black keys add nothing, so units = 3 and a 300-pixel control gives w = 100.
void buildKeys(View& view) {
    view.keys.clear();
    const int n = view.highNote - view.lowNote + 1;
    // An inverted range, such as a highNote below the clamped lowNote, leaves an empty key table.
    if (n <= 0) {
        view.whiteKeyWidth = 0.0;
        return;
    }
    view.keys.resize(n);
    double units = 0.0;
    for (int j = 0; j < n; ++j) {
        CKeyboardPicture::Key& key = view.keys[j];
        key.note = view.lowNote + j;
        key.kind = isBlack(key.note) ? 1 : 0;
        key.colour = naturalColour(key.kind);
        if (key.kind == 0) {
            units += 1.0;
        } else if (j == 0 || j == n - 1) {
            units += 0.5;  // a black key at either end takes half a white slot
        }
    }
    view.whiteKeyWidth = view.width / units;  // units >= 0.5: a range always has a key

    const double w = view.whiteKeyWidth;
    double x = 0.0;
    for (int j = 0; j < n; ++j) {
        CKeyboardPicture::Key& key = view.keys[j];
        key.top = 0;
        // x is the right edge of the white keys laid so far, and a white key spans x - w to x. In
        // the 60..64 example, D runs from 100 to 200.
        if (key.kind == 0) {
            x += w;
            key.left = static_cast<int>(x - w);
            key.right = static_cast<int>(x);
            key.bottom = view.height;
        } else {
            // A black key is centred on the boundary x, w wide and half as tall. C# in the example
            // spans 50..150. When a range starts on a black key, x first moves half a slot, so
            // that key spans 0..w and the white keys after it start at w/2.
            if (j == 0 || j == n - 1) {
                x += w / 2;
            }
            key.left = static_cast<int>(x - w / 2);
            key.right = static_cast<int>(x + w / 2);
            key.bottom = view.height / 2;
        }
    }
}

QRect area(const CKeyboardPicture::Key& key) {
    return QRect(key.left, key.top, key.right - key.left, key.bottom - key.top);
}

void fill(QPainter& painter, const CKeyboardPicture::Key& key, QRgb colour) {
    const QRect r = area(key);
    // A rectangle of zero or negative size, for instance in a zero-width control, is skipped.
    if (r.isValid()) {
        painter.fillRect(r, QColor::fromRgb(colour));
    }
}

// A one-pixel line from (right, top) to (right, bottom) without its end point.
void separator(QPainter& painter, const CKeyboardPicture::Key& key, QRgb colour) {
    if (key.bottom > key.top) {
        painter.fillRect(QRect(key.right, key.top, 1, key.bottom - key.top),
                         QColor::fromRgb(colour));
    }
}

// The order matters: black keys are painted after the white fills and separators, so they cover
// the parts they overlap. A mark fills over the key colour opaquely rather than blending with it.
// A view whose control is gone or has no image is left undrawn.
void drawView(View& view) {
    if (!view.control || view.control->offscreenImage().isNull()) {
        return;
    }
    QPainter painter(&view.control->offscreenImage());
    for (const auto& key : view.keys) {
        if (key.kind == 0) {
            fill(painter, key, key.colour);
            if (view.marked(key.note)) {
                fill(painter, key, CKeyboardPicture::kWhiteMark);
            }
        }
    }
    for (const auto& key : view.keys) {
        if (key.kind == 0) {
            separator(painter, key, kNaturalBlack);
        }
    }
    for (const auto& key : view.keys) {
        if (key.kind == 1) {
            fill(painter, key, key.colour);
            if (view.marked(key.note)) {
                fill(painter, key, CKeyboardPicture::kBlackMark);
            }
        }
    }
    for (const auto& key : view.keys) {
        if (key.kind == 1) {
            separator(painter, key, kNaturalWhite);
        }
    }
}

// The edges are inclusive on every side, so a point on a shared edge can lie in two keys of the
// same kind. The one earlier in the table wins: x = 100 in the 60..64 example gives C, not D.
bool contains(const CKeyboardPicture::Key& key, int x, int y) {
    return x >= key.left && x <= key.right && y >= key.top && y <= key.bottom;
}

// Black keys lie over the white ones, so they are tested first.
const CKeyboardPicture::Key* hitKey(const View& view, int x, int y) {
    for (int kind : {1, 0}) {
        for (const auto& key : view.keys) {
            if (key.kind == kind && contains(key, x, y)) {
                return &key;
            }
        }
    }
    return nullptr;
}

}  // namespace

CKeyboardPicture::CKeyboardPicture() = default;

// Only controls that still exist are touched; the QPointer is null for a deleted control.
CKeyboardPicture::~CKeyboardPicture() {
    for (View& view : views_) {
        if (view.control) {
            view.control->releaseOffscreen();
        }
    }
}

CKeyboardPicture::View* CKeyboardPicture::viewAt(int view) {
    return view >= 0 && view < count() ? &views_[static_cast<std::size_t>(view)] : nullptr;
}

const CKeyboardPicture::View* CKeyboardPicture::viewAt(int view) const {
    return view >= 0 && view < count() ? &views_[static_cast<std::size_t>(view)] : nullptr;
}

void CKeyboardPicture::press(int x, int y, int index) {
    // The pressed control's own view when its index names one; an unindexed
    // control is tested against every view in table order.
    int first = 0, last = count() - 1;
    // An index outside the table, including -1, tests every view, and the first view with a hit
    // takes the press.
    if (index >= 0 && index < count()) {
        first = last = index;
    }
    for (int v = first; v <= last; ++v) {
        const Key* key = hitKey(views_[static_cast<std::size_t>(v)], x, y);
        if (key == nullptr) {
            continue;
        }
        // The key is copied and the view fetched again after the emit. A receiver calling Create
        // can reallocate views_, which would leave the old pointer dangling.
        const Key pressedKey = *key;
        // A receiver may tear the views down, or this object with them; only a
        // view still there takes the press colour.
        const QPointer<CKeyboardPicture> alive(this);
        emit keyPressed(pressedKey.note);
        if (!alive) {
            return;
        }
        View* view = viewAt(v);
        if (view != nullptr && view->control && !view->control->offscreenImage().isNull()) {
            QPainter painter(&view->control->offscreenImage());
            // This paints the off-screen image only; nothing here presents it.
            fill(painter, pressedKey, kPressColour);
        }
        return;
    }
}

void CKeyboardPicture::release(int index) {
    // Index -1 shows an error message. Every view is redrawn either way, which replaces the red
    // press colour with the key colours and marks.
    if (index == -1) {
        showAppMessage("CKeyboardPicture error", "KorvaneApp");
    }
    for (View& view : views_) {
        drawView(view);
    }
}

void CKeyboardPicture::Create(CPaintedStatic* control, PixelRect rect, int lowNote, int highNote) {
    // The table holds at most kCapacity (20) views.
    if (control == nullptr || count() >= kCapacity) {
        return;
    }
    control->position(rect);
    control->releaseMouse();
    // These connections are made once per Create. Their context is this object, so they end when
    // it is destroyed.
    connect(control, &CPaintedStatic::mousePressed, this,
            [this](int x, int y, int index) { press(x, y, index); });
    connect(control, &CPaintedStatic::mouseReleased, this,
            [this](int, int, int index) { release(index); });

    View& view = views_.emplace_back();
    view.control = control;
    // The size is read after position(rect), so the key geometry follows the rectangle given.
    view.width = control->width();
    view.height = control->height();
    // Keys exist for MIDI notes only; this also bounds the key table.
    view.lowNote = std::max(lowNote, 0);
    view.highNote = std::min(highNote, 127);
    buildKeys(view);
    drawView(view);
}

void CKeyboardPicture::ClearMarks(int view) {
    View* v = viewAt(view);
    if (v == nullptr) {
        return;
    }
    v->markCount = 0;
    drawView(*v);
    Present(view);
}

void CKeyboardPicture::AddMark(int note, int view) {
    View* v = viewAt(view);
    if (v == nullptr) {
        return;
    }
    if (v->markCount < kMaxMarks) {
        // Marks past the 128th are dropped, but the view is still redrawn and presented.
        v->marks[v->markCount++] = note;
    }
    drawView(*v);
    Present(view);
}

void CKeyboardPicture::SetKeyColour(int view, int note, QColor colour) {
    View* v = viewAt(view);
    if (v == nullptr) {
        return;
    }
    // Each note appears at most once in a table, and a note outside the range matches nothing.
    // Callers redraw afterwards.
    for (auto& key : v->keys) {
        if (key.note == note) {
            key.colour = colour.rgb();
        }
    }
}

void CKeyboardPicture::ResetKeyColour(int view, int note) {
    View* v = viewAt(view);
    if (v == nullptr) {
        return;
    }
    for (auto& key : v->keys) {
        if (key.note == note) {
            key.colour = naturalColour(key.kind);
        }
    }
}

void CKeyboardPicture::Redraw(int view) {
    if (View* v = viewAt(view)) {
        drawView(*v);
    }
}

void CKeyboardPicture::Present(int view) {
    View* v = viewAt(view);
    if (v != nullptr && v->control) {
        v->control->Present();
    }
}

void CKeyboardPicture::PresentAll() {
    for (int i = 0; i < count(); ++i) {
        Present(i);
    }
}

int CKeyboardPicture::count() const {
    return static_cast<int>(views_.size());
}

const CKeyboardPicture::Key* CKeyboardPicture::keys(int view, int* keyCount) const {
    const View* v = viewAt(view);
    if (keyCount != nullptr) {
        *keyCount = v != nullptr ? static_cast<int>(v->keys.size()) : 0;
    }
    // For an unknown view or an empty table the result is nullptr, with a count of 0 for an
    // unknown view. The pointer lasts until a later Create reallocates views_.
    return v != nullptr && !v->keys.empty() ? v->keys.data() : nullptr;
}

double CKeyboardPicture::whiteKeyWidth(int view) const {
    const View* v = viewAt(view);
    return v != nullptr ? v->whiteKeyWidth : 0.0;
}
