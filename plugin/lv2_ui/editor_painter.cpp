/*
 * Paints the whole editor with cairo from what the EditorModel reports, into the boxes an
 * EditorLayout gives. paintEditor first fills the clip's extents with the background, then draws
 * the first row's step controls, the second row's settings, the files and pedals row, the keys,
 * the status line and the selected key's panel, and the open chooser last, over the rest. Each
 * drawer returns early when its box lies outside the clip (`visible`), so a repaint limited to the
 * model's damage redraws only what changed. Fonts owns the two cairo font faces every text is
 * drawn with, and keyFillPoint gives a point inside a key's shape.
 */
#include "plugin/lv2_ui/editor_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/keyboard/key_colours.h"
#include "plugin/lv2_ui/editor_chooser_painter.h"
#include "plugin/lv2_ui/editor_drawing.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "plugin/lv2_ui/editor_settings.h"
#include "plugin/lv2_ui/editor_words.h"

namespace editor {

namespace {

// Japanese text gets a named font family that has its glyphs; every other language uses the
// generic sans-serif family, and cairo picks the face.
const char* fontFamily(keyboard::Language language) {
    return language == keyboard::Language::kJapanese ? "IPAPGothic" : "sans-serif";
}

// Scales each 0–255 channel to cairo's 0–1 range, e.g. 255 → 1.0 and 128 → about 0.502.
Colour fromRgb(keyboard::Rgb c) {
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0};
}

// A treatment with a colour of its own shows it; otherwise the key keeps the natural colour of a
// white or black key.
Colour keyColour(int treatment, bool black) {
    const std::optional<keyboard::Rgb> colour = keyboard::treatmentColour(treatment);
    return fromRgb(colour ? *colour : keyboard::naturalColour(black));
}

// Formats one number into a fixed 32-byte buffer, which snprintf truncates rather than overruns,
// e.g. 3.04 with "%.1f" → "3.0", and -6.02 with "%.1f dB" → "-6.0 dB".
std::string figure(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// --- The instrument's controls ---

void drawStepButton(cairo_t* cr, const Rect& r, bool up, bool triangle, double scale) {
    // The button's background and border are drawn first; the mark's half-size `a` is 22% of the
    // smaller side, e.g. 4.4 for a 20 × 24 button.
    roundedPath(cr, r, 4 * scale);
    setColour(cr, kButton);
    cairo_fill_preserve(cr);
    setColour(cr, kBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2, a = std::min(r.w, r.h) * 0.22;
    setColour(cr, kText);
    // A triangle points right for up (d = +1) and left for down, its tip `a` from the centre.
    if (triangle) {
        const double d = up ? 1 : -1;
        cairo_move_to(cr, cx + d * a, cy);
        cairo_line_to(cr, cx - d * a, cy - a);
        cairo_line_to(cr, cx - d * a, cy + a);
        cairo_close_path(cr);
        cairo_fill(cr);
        return;
    }
    // Otherwise a minus, plus a vertical stroke for up; the stroke width is rounded to whole
    // pixels and is never thinner than 1.
    cairo_set_line_width(cr, std::max(1.0, std::round(2 * scale)));
    cairo_move_to(cr, cx - a, cy);
    cairo_line_to(cr, cx + a, cy);
    if (up) {
        cairo_move_to(cr, cx, cy - a);
        cairo_line_to(cr, cx, cy + a);
    }
    cairo_stroke(cr);
}

// A field's caption in dim text at its left, and its value after it in
// `valueColour` (bold where `bold`), both at `size`.
void drawCaptionAndValue(cairo_t* cr, const Fonts& fonts, const Rect& field, double size,
                         const char* caption, const std::string& value, bool bold,
                         const Colour& valueColour) {
    drawText(cr, fonts, caption, field, size, Align::kLeft, false, kDimText);
    cairo_set_font_face(cr, fonts.regular());
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    // The caption is drawn in the regular face, not bold, so it is measured in that face; the
    // value then starts after its advance plus a gap of 0.7 of the font size, and its width keeps
    // a 2-pixel margin on the right and never goes below zero.
    cairo_text_extents(cr, caption, &extents);
    Rect valueBox = field;
    valueBox.x += extents.x_advance + size * 0.7;
    valueBox.w = std::max(0.0, field.right() - valueBox.x - 2);
    drawText(cr, fonts, value, valueBox, size, Align::kLeft, bold, valueColour);
}

void drawStepControl(cairo_t* cr, const Fonts& fonts, const StepControl& c, const char* caption,
                     const std::string& value, bool triangles, double scale) {
    // Skipped when outside the clip. The value field is white with a border, the two buttons sit
    // beside it, and the text is 46% of the control's height.
    if (!visible(cr, c.box)) {
        return;
    }
    fillRect(cr, c.box, kBackground);
    fillRect(cr, c.value, {1, 1, 1});
    strokeRect(cr, c.value, kBorder, 1.0);
    drawStepButton(cr, c.down, false, triangles, scale);
    drawStepButton(cr, c.up, true, triangles, scale);
    drawCaptionAndValue(cr, fonts, c.value, c.box.h * 0.46, caption, value, true, kText);
}

// A slider of the second row: the caption and value, then the track filled
// up to the value with a knob on it.
void drawSlider(cairo_t* cr, const Fonts& fonts, const SettingControl& setting, int index,
                const EditorLayout& layout, const char* caption, const std::string& value,
                float current) {
    const StepControl& c = setting.step;
    // Unlike a step control, the whole slider box is white and outlined, and the caption with its
    // value sits in the step's value area above the track.
    fillRect(cr, c.box, {1, 1, 1});
    strokeRect(cr, c.box, kBorder, 1.0);
    drawCaptionAndValue(cr, fonts, c.value, c.box.h * 0.46, caption, value, true, kText);

    const Rect& track = setting.track;
    roundedPath(cr, track, track.h / 2);
    setColour(cr, kTrack);
    cairo_fill(cr);
    // settingX maps the value to a position on slider `index`'s track; the track is filled up to
    // it in the selection colour, and the knob's radius is 0.95 of the track's height, so it
    // stands out above and below the track.
    const double knobX = layout.settingX(index, current);
    roundedPath(cr, {track.x, track.y, knobX - track.x, track.h}, track.h / 2);
    setColour(cr, kSelection);
    cairo_fill(cr);
    cairo_arc(cr, knobX, track.y + track.h / 2, track.h * 0.95, 0, 2 * M_PI);
    setColour(cr, {1, 1, 1});
    cairo_fill_preserve(cr);
    setColour(cr, kBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

// A switch of the second row: the caption, then both values side by side,
// the one in play filled.
void drawSwitch(cairo_t* cr, const Fonts& fonts, const SettingControl& setting, const char* caption,
                float current, keyboard::Language language, double scale) {
    const StepControl& c = setting.step;
    fillRect(cr, c.box, {1, 1, 1});
    strokeRect(cr, c.box, kBorder, 1.0);
    const double size = c.box.h * 0.46;
    drawText(cr, fonts, caption, c.value, size, Align::kLeft, false, kDimText);
    const controls::ControlInfo& info = controls::info(setting.control);
    // The second option counts as chosen once the quantized value is above the control's minimum,
    // the first otherwise; the two buttons are labelled with the texts of the minimum and the
    // maximum.
    const int chosen = quantizedSetting(setting.control, current) > info.minimum ? 1 : 0;
    for (int i = 0; i < 2; ++i) {
        const Rect& r = setting.options[i];
        roundedPath(cr, r, 4 * scale);
        setColour(cr, i == chosen ? kSelection : kButton);
        cairo_fill_preserve(cr);
        setColour(cr, i == chosen ? kSelection : kBorder);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        const float value = i == 0 ? info.minimum : info.maximum;
        drawText(cr, fonts, settingText(setting.control, value, language), r, size * 0.95,
                 Align::kCentre, i == chosen, i == chosen ? Colour{1, 1, 1} : kText);
    }
}

void drawSettings(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                  const Fonts& fonts) {
    // Each setting is skipped outside the clip. A toggle is drawn as a switch even if it is also
    // marked as a slider; a setting that is neither is a step control with plus and minus, not
    // triangles.
    for (int i = 0; i < static_cast<int>(layout.settings.size()); ++i) {
        const SettingControl& setting = layout.settings[static_cast<std::size_t>(i)];
        if (!visible(cr, setting.step.box)) {
            continue;
        }
        const float current = model.setting(setting.control);
        const char* caption = controlCaption(setting.control, model.language());
        const std::string value = settingText(setting.control, current, model.language());
        if (setting.toggle) {
            drawSwitch(cr, fonts, setting, caption, current, model.language(), layout.scale());
        } else if (setting.slider) {
            drawSlider(cr, fonts, setting, i, layout, caption, value, current);
        } else {
            drawStepControl(cr, fonts, setting.step, caption, value, false, layout.scale());
        }
    }
}

// --- The tuning files' row ---

// A pedal's mark: its name in a rounded box, filled while the pedal is down;
// the sustain pedal's fill shows how far down it is, so a half pedal reads as
// half a mark.
void drawPedals(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                const Fonts& fonts) {
    if (!visible(cr, layout.pedals)) {
        return;
    }
    fillRect(cr, layout.pedals, kBackground);
    const lv2notify::Pedals& pedals = model.pedals();
    // The sustain value 0–127 becomes a fraction of the mark's width, e.g. 64 → about 0.504, a
    // half pedal; sostenuto and soft are all or nothing.
    const double depths[kPedalCount] = {pedals.sustain / 127.0, pedals.sostenuto ? 1.0 : 0.0,
                                        pedals.soft ? 1.0 : 0.0};
    const Word names[kPedalCount] = {Word::kSustain, Word::kSostenuto, Word::kSoft};
    const double scale = layout.scale();
    for (int i = 0; i < kPedalCount; ++i) {
        const Rect& r = layout.pedalMarks[i];
        roundedPath(cr, r, r.h / 2);
        setColour(cr, kButton);
        cairo_fill(cr);
        if (depths[i] > 0.0) {
            cairo_save(cr);
            // The partial fill is clipped to the rounded shape so its left end keeps the mark's
            // rounded corners; save and restore drop the clip again before the border is drawn.
            roundedPath(cr, r, r.h / 2);
            cairo_clip(cr);
            fillRect(cr, {r.x, r.y, r.w * depths[i], r.h}, kPedalDown);
            cairo_restore(cr);
        }
        roundedPath(cr, r, r.h / 2);
        // A pedal that is down gets the selection colour, a border at least 1 pixel thick (2
        // pixels at scale 1), and bold dark text; one that is up gets a 1-pixel border and dim
        // text.
        setColour(cr, depths[i] > 0.0 ? kSelection : kBorder);
        cairo_set_line_width(cr, depths[i] > 0.0 ? std::max(1.0, std::round(2 * scale)) : 1.0);
        cairo_stroke(cr);
        drawText(cr, fonts, word(names[i], model.language()), r, r.h * 0.55, Align::kCentre,
                 depths[i] > 0.0, depths[i] > 0.0 ? kText : kDimText);
    }
}

// A button of a file control: "…" to choose, a cross to clear.
void drawFileButton(cairo_t* cr, const Fonts& fonts, const Rect& r, bool choose, double scale) {
    roundedPath(cr, r, 4 * scale);
    setColour(cr, kButton);
    cairo_fill_preserve(cr);
    setColour(cr, kBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    if (choose) {
        // The choose button shows a bold ellipsis; the clear button below draws a cross whose arms
        // reach 18% of the smaller side from the centre.
        drawText(cr, fonts, "\u2026", r, r.h * 0.5, Align::kCentre, true, kText);
        return;
    }
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2, a = std::min(r.w, r.h) * 0.18;
    setColour(cr, kText);
    cairo_set_line_width(cr, std::max(1.0, std::round(2 * scale)));
    cairo_move_to(cr, cx - a, cy - a);
    cairo_line_to(cr, cx + a, cy + a);
    cairo_move_to(cr, cx + a, cy - a);
    cairo_line_to(cr, cx - a, cy + a);
    cairo_stroke(cr);
}

void drawFiles(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
               const Fonts& fonts) {
    // Index 0 is captioned as the scale, any other as the keymap. A set file's label is bold and
    // dark; with none, fileLabel's word for none is drawn dim and regular.
    for (int k = 0; k < kFileKinds; ++k) {
        const FileControl& file = layout.files[k];
        if (!visible(cr, file.box)) {
            continue;
        }
        const auto kind = static_cast<FileKind>(k);
        fillRect(cr, file.box, kBackground);
        fillRect(cr, file.value, {1, 1, 1});
        strokeRect(cr, file.value, kBorder, 1.0);
        const char* caption = word(k == 0 ? Word::kScale : Word::kKeymap, model.language());
        const bool none = model.filePath(kind).empty();
        drawCaptionAndValue(cr, fonts, file.value, file.box.h * 0.46, caption,
                            model.fileLabel(kind), !none, none ? kDimText : kText);
        drawFileButton(cr, fonts, file.choose, true, layout.scale());
        drawFileButton(cr, fonts, file.clear, false, layout.scale());
    }
}

void drawFilesRow(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                  const Fonts& fonts) {
    // The whole row is skipped outside the clip; the files and the pedals still check their own
    // boxes.
    if (!visible(cr, layout.filesArea())) {
        return;
    }
    drawFiles(cr, model, layout, fonts);
    drawPedals(cr, model, layout, fonts);
}

// --- The keys ---

void drawStrength(cairo_t* cr, const Fonts& fonts, const keyboard::KeyShape& key, float strength,
                  double markTop, Colour ink) {
    const double w = key.right - key.left;
    // The figure's size is the smaller of 48% of the key's width and 14 scaled by width/19. At
    // width 19 that is min(9.12, 14) = 9.12, large enough for "%.1f". At width 12 it is min(5.76,
    // 8.84) = 5.76, below 6.5, so a bar is drawn instead.
    const double size = std::min(w * 0.48, 14.0 * (w / 19.0));
    const Rect box{key.left, markTop - size * 1.5, w, size * 1.4};
    if (size >= 6.5) {
        drawText(cr, fonts, figure(strength, "%.1f"), box, size, Align::kCentre, true, ink);
        return;
    }
    // Too narrow for a figure: a bar whose height shows the strength.
    const double full = (key.bottom - key.top) * 0.3;
    // The bar's height is the fraction (strength − min + 0.5) / (max − min + 0.5) of 30% of the
    // key's height. The maximum fills it, and the minimum still gets a bar higher than zero.
    const double h = full * (strength - lv2ports::kStrengthMin + 0.5) /
                     (lv2ports::kStrengthMax - lv2ports::kStrengthMin + 0.5);
    // The bar is a quarter of the key's width, at least 1 pixel, centred on the key, with every
    // edge rounded to whole pixels.
    const double barWidth = std::max(1.0, std::round(w * 0.25));
    const double x = std::round(key.left + (w - barWidth) / 2);
    setColour(cr, ink);
    cairo_rectangle(cr, x, std::round(markTop - h), barWidth, std::round(h));
    cairo_fill(cr);
}

void drawKey(cairo_t* cr, const EditorModel& model, const Fonts& fonts,
             const keyboard::KeyShape& key) {
    const Rect area{key.left, key.top, key.right - key.left, key.bottom - key.top};
    // Keys outside the clip are skipped; every key is filled in its treatment's colour or its
    // natural colour.
    if (!visible(cr, area)) {
        return;
    }
    const int treatment = model.treatment(key.note);
    fillRect(cr, area, keyColour(treatment, key.black));
    // Separators: black between white keys, light around black ones.
    strokeRect(cr, area, key.black ? Colour{0.3, 0.3, 0.3} : Colour{0, 0, 0}, 1.0);

    const double h = key.bottom - key.top;
    // The sounding mark is a strip 9% of the key's height at its bottom, inset by at least 2
    // pixels or 15% of the key's width, whichever is larger.
    const double pad = std::max(2.0, (key.right - key.left) * 0.15);
    const Rect mark{key.left + pad, key.bottom - pad - h * 0.09, key.right - key.left - 2 * pad,
                    h * 0.09};
    if (model.sounding(key.note)) {
        roundedPath(cr, mark, mark.w / 3);
        setColour(cr, kSounding);
        cairo_fill(cr);
    }
    // Only a key with a treatment other than 0 shows its strength, just above the mark, white on
    // black keys and near black on white ones.
    if (treatment != 0) {
        const Colour ink = key.black ? Colour{1, 1, 1} : Colour{0.1, 0.1, 0.1};
        drawStrength(cr, fonts, key, model.strength(key.note), mark.y - pad, ink);
    }
}

void drawKeyboard(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                  const Fonts& fonts) {
    // Around the keys, as far as a key's damage reaches.
    const Rect first = layout.keyArea(layout.keys().keys.front().note);
    // `pad` is how far the first key's damage area reaches outside the keyboard. It widens the
    // repainted area on every side, so the background fill also covers an outline or mark left
    // from the last picture.
    const double pad = layout.keyboard.x - first.x;
    const Rect around{layout.keyboard.x - pad, layout.keyboard.y - pad, layout.keyboard.w + 2 * pad,
                      layout.keyboard.h + 2 * pad};
    if (!visible(cr, around)) {
        return;
    }
    fillRect(cr, around, kBackground);
    // The selected key's outline lies inside it; a white key's passes under
    // its black neighbours, as the key itself does.
    const keyboard::KeyShape* selected = layout.keys().find(model.selected());
    // White keys are drawn in the first pass and black keys in the second, so black keys overlap
    // the white ones. The selected outline is drawn right after its own colour's pass: a white
    // key's outline is then covered by the black keys, and a black key's outline is drawn on top.
    for (bool black : {false, true}) {
        for (const keyboard::KeyShape& key : layout.keys().keys) {
            if (key.black == black) {
                drawKey(cr, model, fonts, key);
            }
        }
        if (selected != nullptr && selected->black == black) {
            // The outline is at least 2 pixels wide, and the rectangle is inset by half the width
            // so the stroke stays inside the key's snapped rectangle.
            const double width = std::max(2.0, std::round(3 * layout.scale()));
            const Rect outline =
                snapped({selected->left, selected->top, selected->right - selected->left,
                         selected->bottom - selected->top});
            setColour(cr, kSelection);
            cairo_set_line_width(cr, width);
            cairo_rectangle(cr, outline.x + width / 2, outline.y + width / 2, outline.w - width,
                            outline.h - width);
            cairo_stroke(cr);
        }
    }
}

// --- The line under the keys and the selected key's panel ---

void drawStatus(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                const Fonts& fonts) {
    if (!visible(cr, layout.status)) {
        return;
    }
    fillRect(cr, layout.status, kBackground);
    const double size = layout.status.h * 0.62;
    // The hovered key's label comes first, then the last failure in the error colour, and only
    // then the dim hint.
    if (model.hovered() >= 0) {
        drawText(cr, fonts, model.keyLabel(model.hovered()), layout.status, size, Align::kLeft,
                 true, kText);
    } else if (!model.failure().empty()) {
        // A reason names a whole path: smaller, down to a point, to fit.
        cairo_set_font_face(cr, fonts.regular());
        cairo_set_font_size(cr, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, model.failure().c_str(), &extents);
        // Example: at size 10 with room 390, a reason 520 wide is drawn at 10 × 0.75 = 7.5, and
        // one 1000 wide at the floor of 0.7, i.e. 7.
        const double room = layout.status.w - size;
        const double fitted =
            extents.x_advance > room ? size * std::max(0.7, room / extents.x_advance) : size;
        drawText(cr, fonts, model.failure(), layout.status, fitted, Align::kLeft, false, kError);
    } else {
        drawText(cr, fonts, word(Word::kHint, model.language()), layout.status, size, Align::kLeft,
                 false, kDimText);
    }
}

void drawPanel(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
               const Fonts& fonts) {
    const Rect panel = layout.panelArea();
    if (!visible(cr, panel)) {
        return;
    }
    fillRect(cr, panel, kBackground);
    const double scale = layout.scale();
    const double size = layout.noteName.h * 0.46;
    const int note = model.selected();
    const int current = model.treatment(note);

    // The selected key's name sits in a white box with a border in the selection colour, at 1.15
    // times the panel's text size.
    fillRect(cr, layout.noteName, {1, 1, 1});
    strokeRect(cr, layout.noteName, kSelection, std::max(2.0, std::round(2 * scale)));
    drawText(cr, fonts, keyboard::noteName(note), layout.noteName, size * 1.15, Align::kCentre,
             true, kText);

    // There is one button per treatment, each filled in that treatment's colour for a white key.
    // The active one gets a dark border at least 2 pixels wide and a bold label made of the
    // number, two spaces and the localized name.
    for (int t = 0; t < keyboard::kTreatmentCount; ++t) {
        const Rect& r = layout.treatments[t];
        const bool active = t == current;
        roundedPath(cr, r, 5 * scale);
        setColour(cr, keyColour(t, false));
        cairo_fill_preserve(cr);
        setColour(cr, active ? kText : kBorder);
        cairo_set_line_width(cr, active ? std::max(2.0, std::round(3 * scale)) : 1.0);
        cairo_stroke(cr);
        const std::string label =
            std::to_string(t) + "  " + keyboard::treatmentName(t, model.language());
        drawText(cr, fonts, label, r, size, Align::kCentre, active, kText);
    }

    // Strength: the figure, then the track with the key's colour up to the value.
    const Rect& s = layout.strength;
    // Treatment 0 means the key is not prepared: its strength text is dim, and the track is filled
    // in grey instead of the treatment's colour.
    const bool prepared = current != 0;
    const float strength = model.strength(note);
    Rect figureBox = s;
    // The strength text ends where the track begins, so the two never overlap.
    figureBox.w = layout.strengthTrack.x - s.x;
    drawText(cr, fonts, word(Word::kStrength, model.language()) + (" " + figure(strength, "%.1f")),
             figureBox, size, Align::kLeft, true, prepared ? kText : kDimText);
    const Rect& track = layout.strengthTrack;
    roundedPath(cr, track, track.h / 2);
    setColour(cr, kTrack);
    cairo_fill(cr);
    const double knobX = layout.strengthX(strength);
    roundedPath(cr, {track.x, track.y, knobX - track.x, track.h}, track.h / 2);
    setColour(cr, prepared ? keyColour(current, false) : Colour{0.6, 0.6, 0.6});
    cairo_fill(cr);
    cairo_arc(cr, knobX, track.y + track.h / 2, track.h * 0.95, 0, 2 * M_PI);
    setColour(cr, {1, 1, 1});
    cairo_fill_preserve(cr);
    setColour(cr, kBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // The clear-all button is drawn like the step buttons, with its localized word centred in
    // regular text.
    roundedPath(cr, layout.clearAll, 5 * scale);
    setColour(cr, kButton);
    cairo_fill_preserve(cr);
    setColour(cr, kBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    drawText(cr, fonts, word(Word::kClearAll, model.language()), layout.clearAll, size,
             Align::kCentre, false, kText);
}

}  // namespace

// Both faces use the language's family, one regular and one bold. Fonts creates them and releases
// them in its destructor.
Fonts::Fonts(keyboard::Language language)
    : regular_(cairo_toy_font_face_create(fontFamily(language), CAIRO_FONT_SLANT_NORMAL,
                                          CAIRO_FONT_WEIGHT_NORMAL)),
      bold_(cairo_toy_font_face_create(fontFamily(language), CAIRO_FONT_SLANT_NORMAL,
                                       CAIRO_FONT_WEIGHT_BOLD)) {}

Fonts::~Fonts() {
    cairo_font_face_destroy(regular_);
    cairo_font_face_destroy(bold_);
}

// Gives the horizontal centre of the note's key, 70% of the way down its height, e.g. (110, 70)
// for a key spanning 100–120 across and 0–100 down. A note with no key on the layout gives (-1,
// -1).
void keyFillPoint(const EditorLayout& layout, int note, double* x, double* y) {
    const keyboard::KeyShape* key = layout.keys().find(note);
    if (key == nullptr) {
        *x = *y = -1;
        return;
    }
    *x = (key->left + key->right) / 2;
    *y = key->top + (key->bottom - key->top) * 0.7;
}

void paintEditor(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                 const Fonts& fonts) {
    // Every edge between the controls is repainted because the whole clip is filled with the
    // background first; save and restore keep the painter's changes from reaching the caller.
    cairo_save(cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    setColour(cr, kBackground);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);

    const double scale = layout.scale();
    const keyboard::Language language = model.language();
    using controls::Control;
    // The first row has three step controls: the program with triangles and its name, the volume
    // in dB with one decimal, and the bend range as "±N" and the localized word for semitones.
    drawStepControl(cr, fonts, layout.program, controlCaption(Control::kProgram, language),
                    model.programName(model.program()), true, scale);
    drawStepControl(cr, fonts, layout.volume, controlCaption(Control::kVolume, language),
                    figure(model.volumeDb(), "%.1f dB"), false, scale);
    drawStepControl(
        cr, fonts, layout.bend, controlCaption(Control::kBendRange, language),
        "\u00b1" + std::to_string(model.bendRange()) + " " + word(Word::kSemitones, language),
        false, scale);
    drawSettings(cr, model, layout, fonts);
    drawFilesRow(cr, model, layout, fonts);
    drawKeyboard(cr, model, layout, fonts);
    drawStatus(cr, model, layout, fonts);
    drawPanel(cr, model, layout, fonts);
    // The chooser is drawn last so that it lies over every other part of the editor.
    if (model.chooser().isOpen()) {
        drawChooser(cr, model, layout, fonts);
    }
    cairo_restore(cr);
}

}  // namespace editor
