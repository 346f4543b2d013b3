#include "app/ui/keyboard_picture.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QPainter>
#include <QPointer>

#include "app/platform/app_message.h"
#include "plugin/keyboard/key_colours.h"
#include "plugin/keyboard/key_layout.h"

namespace {

constexpr QRgb kNaturalWhite = 0xFFFFFFFF;
constexpr QRgb kNaturalBlack = 0xFF000000;

struct View {
    QPointer<CPaintedStatic> control;
    int width = 0, height = 0;
    int lowNote = 0, highNote = -1;
    CKeyboardPicture::KeyCallback onKey = nullptr;
    std::vector<CKeyboardPicture::Key> keys;
    double whiteKeyWidth = 0.0;
    std::array<int, CKeyboardPicture::kMaxMarks> marks{};
    int markCount = 0;

    bool marked(int note) const {
        return std::find(marks.begin(), marks.begin() + markCount, note) !=
               marks.begin() + markCount;
    }
};

std::array<View, CKeyboardPicture::kCapacity> g_views;
int g_viewCount = 0;

bool isBlack(int note) {
    return keyboard::isBlack(note);
}

QRgb naturalColour(int kind) {
    const keyboard::Rgb c = keyboard::naturalColour(kind == 1);
    return qRgb(c.r, c.g, c.b);
}

View* viewAt(int view) {
    return view >= 0 && view < g_viewCount ? &g_views[view] : nullptr;
}

void buildKeys(View& view) {
    // The shared layout in exact coordinates, truncated to this picture's pixels.
    const keyboard::KeyLayout layout =
        keyboard::layoutKeys(view.lowNote, view.highNote, view.width, view.height);
    view.whiteKeyWidth = layout.whiteKeyWidth;
    view.keys.clear();
    view.keys.reserve(layout.keys.size());
    for (const keyboard::KeyShape& shape : layout.keys) {
        CKeyboardPicture::Key key;
        key.note = shape.note;
        key.kind = isBlack(shape.note) ? 1 : 0;
        key.colour = naturalColour(key.kind);
        key.left = static_cast<int>(shape.left);
        key.top = static_cast<int>(shape.top);
        key.right = static_cast<int>(shape.right);
        key.bottom = static_cast<int>(shape.bottom);
        view.keys.push_back(key);
    }
}

QRect area(const CKeyboardPicture::Key& key) {
    return QRect(key.left, key.top, key.right - key.left, key.bottom - key.top);
}

void fill(QPainter& painter, const CKeyboardPicture::Key& key, QRgb colour) {
    const QRect r = area(key);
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

void pressKeyboard(int x, int y, int index) {
    // The pressed control's own view when its index names one; an unindexed
    // control is tested against every view in table order.
    int first = 0, last = g_viewCount - 1;
    if (index >= 0 && index < g_viewCount) {
        first = last = index;
    }
    for (int v = first; v <= last; ++v) {
        const CKeyboardPicture::Key* key = hitKey(g_views[v], x, y);
        if (key == nullptr) {
            continue;
        }
        const CKeyboardPicture::Key pressedKey = *key;
        const CKeyboardPicture::KeyCallback onKey = g_views[v].onKey;
        if (onKey != nullptr) {
            onKey(pressedKey.note);
        }
        // The callback may have torn the views down; only a view still there
        // takes the press colour.
        View* view = viewAt(v);
        if (view != nullptr && view->control && !view->control->offscreenImage().isNull()) {
            QPainter painter(&view->control->offscreenImage());
            fill(painter, pressedKey, CKeyboardPicture::kPressColour);
        }
        return;
    }
}

void releaseKeyboard(int, int, int index) {
    if (index == -1) {
        showAppMessage("CKeyboardPicture error", "KorvaneApp");
    }
    for (int v = 0; v < g_viewCount; ++v) {
        drawView(g_views[v]);
    }
}

}  // namespace

CKeyboardPicture::~CKeyboardPicture() {
    for (int i = 0; i < g_viewCount; ++i) {
        if (g_views[i].control) {
            g_views[i].control->releaseOffscreen();
        }
        g_views[i] = View{};
    }
    g_viewCount = 0;
}

void CKeyboardPicture::Create(CPaintedStatic* control, PixelRect rect, int lowNote, int highNote,
                              KeyCallback onKey) {
    if (control == nullptr || g_viewCount >= kCapacity) {
        return;
    }
    control->position(rect);
    control->onPress = pressKeyboard;
    control->onRelease = releaseKeyboard;

    View& view = g_views[g_viewCount];
    view = View{};
    view.control = control;
    view.width = control->width();
    view.height = control->height();
    // Keys exist for MIDI notes only; this also bounds the key table.
    view.lowNote = std::max(lowNote, 0);
    view.highNote = std::min(highNote, 127);
    view.onKey = onKey;
    buildKeys(view);
    drawView(view);
    ++g_viewCount;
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
    for (int i = 0; i < g_viewCount; ++i) {
        Present(i);
    }
}

int CKeyboardPicture::count() {
    return g_viewCount;
}

const CKeyboardPicture::Key* CKeyboardPicture::keys(int view, int* keyCount) {
    const View* v = viewAt(view);
    if (keyCount != nullptr) {
        *keyCount = v != nullptr ? static_cast<int>(v->keys.size()) : 0;
    }
    return v != nullptr && !v->keys.empty() ? v->keys.data() : nullptr;
}

double CKeyboardPicture::whiteKeyWidth(int view) {
    const View* v = viewAt(view);
    return v != nullptr ? v->whiteKeyWidth : 0.0;
}
