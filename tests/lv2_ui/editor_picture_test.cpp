// The editor's face at several sizes: where each control lies, what a point
// hits, and the picture itself, drawn into an image as into the window.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugin/keyboard/key_colours.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_model.h"
#include "plugin/lv2_ui/editor_painter.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "tests/lv2_ui/recording_sink.h"

namespace {

using editor::EditorLayout;
using editor::Hit;
using editor::Target;

struct Size {
    int width, height;
};
const Size kSizes[] = {{EditorLayout::kDefaultWidth, EditorLayout::kDefaultHeight},
                       {EditorLayout::kMinWidth, EditorLayout::kMinHeight},
                       {2600, 700},
                       {700, 500}};

// Pulls each edge in by one unit. A control that only touches the keyboard, status bar or pedal
// area along a shared edge therefore does not count as overlapping it. For example, {10, 10, 20,
// 5} becomes {11, 11, 18, 3}.
editor::Rect shrunk(const editor::Rect& r) {
    return {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
}

// Uses strict comparisons on both axes, so two rectangles that only meet along an edge or at a
// corner do not overlap.
bool overlap(const editor::Rect& a, const editor::Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Runs every layout check at each entry of kSizes: the default size, the minimum size and two
// other sizes, one of them far wider than tall.
TEST(EditorLayout, EveryPartHitsAsItselfAtEverySize) {
    for (const Size& size : kSizes) {
        const EditorLayout layout(size.width, size.height);
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        for (const keyboard::KeyShape& key : layout.keys().keys) {
            // A black key is probed just below its top. A white key is probed just above its
            // bottom, the part of it that lies below the black keys.
            const double x = (key.left + key.right) / 2;
            const double y = key.black ? key.top + 2 : key.bottom - 2;
            EXPECT_EQ(layout.hit(x, y), (Hit{Target::kKey, key.note}));
            EXPECT_GE(key.left, 0.0);
            EXPECT_LE(key.right, size.width);
        }
        // Pairs each control's rectangle with the Hit that a click at its centre must give.
        std::vector<std::pair<editor::Rect, Hit>> parts = {
            {layout.strength, {Target::kStrength, 0}},
            {layout.clearAll, {Target::kClearAll, 0}},
            {layout.program.down, {Target::kProgramDown, 0}},
            {layout.program.up, {Target::kProgramUp, 0}},
            {layout.volume.value, {Target::kVolume, 0}},
            {layout.bend.up, {Target::kBendUp, 0}},
        };
        // Each of the five treatment buttons reports its own index as the hit's value.
        for (int t = 0; t < 5; ++t) {
            parts.push_back({layout.treatments[t], {Target::kTreatment, t}});
        }
        // Toggle settings hit as their value plus two option switches, and both switches carry the
        // same index i. Sliders hit as a value and a track. Every other setting is a down/up
        // stepper.
        for (int i = 0; i < static_cast<int>(layout.settings.size()); ++i) {
            const editor::SettingControl& setting = layout.settings[static_cast<std::size_t>(i)];
            if (setting.toggle) {
                parts.push_back({setting.step.value, {Target::kSetting, i}});
                parts.push_back({setting.options[0], {Target::kSettingSwitch, i}});
                parts.push_back({setting.options[1], {Target::kSettingSwitch, i}});
            } else if (setting.slider) {
                parts.push_back({setting.step.value, {Target::kSetting, i}});
                parts.push_back({setting.track, {Target::kSettingTrack, i}});
            } else {
                parts.push_back({setting.step.down, {Target::kSettingDown, i}});
                parts.push_back({setting.step.up, {Target::kSettingUp, i}});
            }
        }
        for (int kind = 0; kind < editor::kFileKinds; ++kind) {
            parts.push_back({layout.files[kind].choose, {Target::kFileChoose, kind}});
            parts.push_back({layout.files[kind].clear, {Target::kFileClear, kind}});
            // A file row's box may touch the pedal area but must not cover it.
            EXPECT_FALSE(overlap(shrunk(layout.files[kind].box), layout.pedals));
        }
        // Pedal marks are display only, so a click at a mark's centre must hit nothing, which is
        // the default Hit{}.
        for (const editor::Rect& mark : layout.pedalMarks) {
            EXPECT_GT(mark.w, 0.0);
            EXPECT_LE(mark.right(), layout.pedals.right());
            EXPECT_EQ(layout.hit(mark.x + mark.w / 2, mark.y + mark.h / 2), Hit{});
        }
        for (const auto& [rect, hit] : parts) {
            EXPECT_EQ(layout.hit(rect.x + rect.w / 2, rect.y + rect.h / 2), hit);
            EXPECT_GT(rect.w, 0.0);
            // The 1e-9 margin allows for floating-point rounding when a rectangle ends exactly on
            // the window's edge.
            EXPECT_LE(rect.right(), size.width + 1e-9);
            EXPECT_LE(rect.bottom(), size.height + 1e-9);
            EXPECT_FALSE(overlap(shrunk(rect), layout.keyboard));
            EXPECT_FALSE(overlap(shrunk(rect), layout.status));
        }
        // The window's top-left corner belongs to no control.
        EXPECT_EQ(layout.hit(0.5, 0.5), Hit{});
        // Converting a strength to its x position and back must return exactly the same float,
        // here 3.7.
        EXPECT_EQ(layout.strengthAt(layout.strengthX(3.7f)), 3.7f);
    }
}

// The picture in an ARGB image of the layout's size.
class PictureTest : public ::testing::Test {
  protected:
    // Every picture test uses the default window size and English fonts.
    PictureTest()
        : layout(EditorLayout::kDefaultWidth, EditorLayout::kDefaultHeight),
          fonts(keyboard::Language::kEnglish) {}
    // Destroys every surface that image() handed out, so tests never free them themselves.
    ~PictureTest() override {
        for (cairo_surface_t* s : surfaces) {
            cairo_surface_destroy(s);
        }
    }

    // In RGB24 each pixel is 32 bits with the top byte unused. The fixture owns the surface until
    // its destructor runs.
    cairo_surface_t* image() {
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(layout.width()),
                                       static_cast<int>(layout.height()));
        surfaces.push_back(s);
        return s;
    }
    // With a clip, only that part of the surface is repainted and the rest keeps its earlier
    // picture. The clip is rounded outward: the origin is floored, and the size is ceiled plus
    // one. For example, x = 10.4 and w = 5.2 give a clip from 10 of width 7, which covers every
    // pixel the rectangle's fractional edges touch.
    void paint(cairo_surface_t* surface, const editor::Rect* clip = nullptr) {
        cairo_t* cr = cairo_create(surface);
        if (clip != nullptr) {
            cairo_rectangle(cr, std::floor(clip->x), std::floor(clip->y), std::ceil(clip->w) + 1,
                            std::ceil(clip->h) + 1);
            cairo_clip(cr);
        }
        editor::paintEditor(cr, model, layout, fonts);
        cairo_destroy(cr);
        // Flushing makes cairo finish its drawing before pixel() reads the raw data.
        cairo_surface_flush(surface);
    }
    // Truncates the coordinates to a whole pixel. It reads one native-endian 32-bit word, in which
    // cairo's RGB24 keeps red in bits 16 to 23, green in bits 8 to 15 and blue in bits 0 to 7.
    static keyboard::Rgb pixel(cairo_surface_t* s, double x, double y) {
        const unsigned char* row = cairo_image_surface_get_data(s) +
                                   static_cast<int>(y) * cairo_image_surface_get_stride(s);
        std::uint32_t value;
        std::memcpy(&value, row + 4 * static_cast<int>(x), 4);
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }
    // Probes the point the editor itself reports as showing the key's fill colour.
    keyboard::Rgb keyPixel(cairo_surface_t* s, int note) {
        double x, y;
        editor::keyFillPoint(layout, note, &x, &y);
        return pixel(s, x, y);
    }
    // Walks every pixel of a, so b must be at least as large. It stops at and reports the first
    // mismatch.
    static bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
        const int stride = cairo_image_surface_get_stride(a);
        for (int y = 0; y < cairo_image_surface_get_height(a); ++y) {
            for (int x = 0; x < cairo_image_surface_get_width(a); ++x) {
                if (!(pixel(a, x, y) == pixel(b, x, y))) {
                    ADD_FAILURE() << "first difference at " << x << "," << y;
                    return false;
                }
            }
        }
        (void)stride;
        return true;
    }

    // The model sends its outgoing messages to this sink. The sink must be declared before the
    // model, which refers to it.
    RecordingSink sink;
    editor::EditorModel model{sink, keyboard::Language::kEnglish, {"Grand Piano"}};
    EditorLayout layout;
    editor::Fonts fonts;
    std::vector<cairo_surface_t*> surfaces;
};

// Treatment values outside the range are clamped: 99 shows as treatment 4 and -1 as no treatment.
// Key 67 is never set, so it stays natural white.
TEST_F(PictureTest, KeysShowTheirTreatmentColoursAndOutOfRangeValuesClamped) {
    model.portChanged(lv2ports::treatmentPort(60), 2.0f);
    model.portChanged(lv2ports::treatmentPort(62), 3.0f);
    model.portChanged(lv2ports::treatmentPort(64), 99.0f);  // shown as reverse
    model.portChanged(lv2ports::treatmentPort(65), -1.0f);  // shown as none
    cairo_surface_t* s = image();
    paint(s);
    EXPECT_EQ(keyPixel(s, 60), *keyboard::treatmentColour(2));
    EXPECT_EQ(keyPixel(s, 62), *keyboard::treatmentColour(3));
    EXPECT_EQ(keyPixel(s, 64), *keyboard::treatmentColour(4));
    EXPECT_EQ(keyPixel(s, 65), keyboard::kNaturalWhite);
    EXPECT_EQ(keyPixel(s, 67), keyboard::kNaturalWhite);
    // A black key's colour, in its middle.
    model.portChanged(lv2ports::treatmentPort(61), 1.0f);
    // Repaints the whole image over the previous picture.
    paint(s);
    const keyboard::KeyShape& cSharp = *layout.keys().find(61);
    // A black key is probed ten units below its top, in its middle. Key 63 has no treatment, so it
    // must stay natural black.
    EXPECT_EQ(pixel(s, (cSharp.left + cSharp.right) / 2, cSharp.top + 10),
              *keyboard::treatmentColour(1));
    const keyboard::KeyShape& dSharp = *layout.keys().find(63);
    EXPECT_EQ(pixel(s, (dSharp.left + dSharp.right) / 2, dSharp.top + 10), keyboard::kNaturalBlack);
}

// A sounding key is lit near its bottom, about (255, 191, 41). The key's fill point still shows
// its treatment colour, so the light does not cover the whole key.
TEST_F(PictureTest, SoundingKeysLightWithoutLosingTheirColour) {
    model.portChanged(lv2ports::treatmentPort(62), 2.0f);
    std::bitset<128> keys;
    keys.set(62).set(67);
    model.setSounding(keys);
    cairo_surface_t* s = image();
    paint(s);
    for (int note : {62, 67}) {
        const keyboard::KeyShape& key = *layout.keys().find(note);
        const keyboard::Rgb lit = pixel(s, (key.left + key.right) / 2, key.bottom - 6);
        EXPECT_EQ(lit.r, 255) << note;
        EXPECT_NEAR(lit.g, 191, 1) << note;
        EXPECT_NEAR(lit.b, 41, 1) << note;
    }
    EXPECT_EQ(keyPixel(s, 62), *keyboard::treatmentColour(2));
}

TEST_F(PictureTest, PedalMarksFillAsFarAsThePedalIsDown) {
    // Whether a mark shows the pressed colour at a point along it (cairo
    // rounds colours its own way: a step either side is the same colour).
    const auto pressed = [this](cairo_surface_t* s, int pedal, double along) {
        const editor::Rect& r = layout.pedalMarks[pedal];
        // Probes a point 20% down the mark, at the given fraction of its width. kPedalDown's
        // components are scaled from 0–1 to 0–255 before comparing.
        const keyboard::Rgb p = pixel(s, r.x + r.w * along, r.y + r.h * 0.2);
        return std::abs(p.r - editor::kPedalDown.r * 255) <= 1.5 &&
               std::abs(p.g - editor::kPedalDown.g * 255) <= 1.5 &&
               std::abs(p.b - editor::kPedalDown.b * 255) <= 1.5;
    };
    cairo_surface_t* s = image();
    paint(s);
    for (int pedal = 0; pedal < editor::kPedalCount; ++pedal) {
        EXPECT_FALSE(pressed(s, pedal, 0.1)) << pedal;
    }
    // Half a sustain pedal fills half its mark; the sostenuto is down.
    model.setPedals({64, true, false});
    paint(s);
    EXPECT_TRUE(pressed(s, 0, 0.1));
    EXPECT_FALSE(pressed(s, 0, 0.9));
    EXPECT_TRUE(pressed(s, 1, 0.1));
    EXPECT_TRUE(pressed(s, 1, 0.9));
    EXPECT_FALSE(pressed(s, 2, 0.1));
}

// A redraw of only the damaged rectangles gives the same picture as a full one.
TEST_F(PictureTest, RedrawingTheDamageAloneMatchesAFullPicture) {
    // Captureless lambdas convert to these plain function pointers. Each change builds on the ones
    // before it, because the model is never reset.
    const struct {
        const char* what;
        void (*change)(editor::EditorModel&, const EditorLayout&);
    } changes[] = {
        {"a white key's treatment",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.portChanged(lv2ports::treatmentPort(64), 1.0f);
         }},
        {"a black key's strength",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.portChanged(lv2ports::treatmentPort(70), 2.0f);
             m.portChanged(lv2ports::strengthPort(70), 4.5f);
         }},
        {"the selection",
         [](editor::EditorModel& m, const EditorLayout&) { m.command(editor::Command::kRight); }},
        {"the selected key's treatment",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.command(editor::Command::kTreatment3);
         }},
        {"a sounding key",
         [](editor::EditorModel& m, const EditorLayout&) {
             std::bitset<128> keys;
             keys.set(59);
             m.setSounding(keys);
         }},
        {"the hovered key",
         [](editor::EditorModel& m, const EditorLayout& l) {
             const keyboard::KeyShape& k = *l.keys().find(48);
             // Hovers 3 units above the bottom of key 48.
             m.motion(l, (k.left + k.right) / 2, k.bottom - 3);
         }},
        {"the reference pitch",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.portChanged(lv2ports::kReferencePitch, 432.0f);
         }},
        {"the last row of settings",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.portChanged(lv2ports::kResonance, 0.8f);
         }},
        {"the pedals",
         [](editor::EditorModel& m, const EditorLayout&) {
             m.setPedals({100, false, true});
         }},
        {"the volume", [](editor::EditorModel& m,
                          const EditorLayout&) { m.portChanged(lv2ports::kVolume, -12.0f); }},
    };
    cairo_surface_t* partial = image();
    cairo_surface_t* full = image();
    paint(partial);
    // Discards the damage from the model's construction, so each change's damage is its own.
    model.takeDamage();
    for (const auto& c : changes) {
        c.change(model, layout);
        const editor::Damage d = model.takeDamage();
        // Damage that is empty, or marked as all, would make the partial redraw trivially equal to
        // a full one, so both are rejected.
        ASSERT_FALSE(d.empty()) << c.what;
        ASSERT_FALSE(d.all) << c.what;
        std::vector<editor::Rect> rects;
        layout.damageRects(d, rects);
        for (const editor::Rect& r : rects) {
            // Only the damaged rectangles are repainted onto partial, each one clipped. Everywhere
            // else it keeps the picture from the earlier rounds.
            paint(partial, &r);
        }
        // Full is repainted completely after every change and then compared pixel by pixel with
        // partial.
        paint(full);
        EXPECT_TRUE(samePixels(partial, full)) << c.what;
    }
}

}  // namespace
