/*
 * Turns script text into a list of events and writes single events into the state of their
 * channel. PadScript_Parse cuts comments, splits each row into words and hands them to ParseLine,
 * which fills a PadEvent or returns the reason it cannot; the first bad line ends the parse.
 * PadScript_Apply never looks at the event's frame, so its caller must call it when that frame
 * comes. Ranges are checked while parsing only, so an event built by hand is applied with its
 * values as they are.
 */
#include "host/pad/pad_script.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/os/printable.h"
#include "host/pad/kpad.h"
#include "host/pad/pad_names.h"

namespace {
constexpr int kShakeFrames = 8;
constexpr f32 kRadians = 3.14159265f / 180;

// A word of the line as a message quotes it, control bytes escaped.
std::string Q(const std::string& word) {
    return "'" + Host_Printable(word, 40) + "'";
}

// Takes 0 to max in decimal and leaves out alone on failure. Nine characters at most keep the
// value below 2^31, so strtol cannot overflow even where long has 32 bits.
bool ParseInt(const std::string& s, long max, long* out) {
    if (s.empty() || s.size() > 9) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused.
    if (*end || v < 0 || v > max) return false;
    *out = v;
    return true;
}

bool ParseFloat(const std::string& s, f32 limit, f32* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also reads "nan" and "inf". A NaN would pass the limit test, since comparisons with
    // it are false, so it has to be caught by isfinite.
    if (*end || !std::isfinite(v) || std::fabs(v) > limit) return false;
    *out = (f32)v;
    return true;
}

// Parses one line's words; the reason it cannot be used, or empty.
std::string ParseLine(const std::vector<std::string>& w, PadEvent* e) {
    long frame = 0;
    // w[0] exists because PadScript_Parse skips rows without words.
    if (!ParseInt(w[0], 100000000, &frame)) return "bad frame number " + Q(w[0]);
    e->frame = (int)frame;
    size_t i = 1;
    // The channel word is optional and channel 0 stands without it. No event name begins with
    // "ch", so the prefix is enough to tell them apart; "ch" alone leaves an empty number, which
    // ParseInt refuses.
    if (i < w.size() && w[i].rfind("ch", 0) == 0) {
        long ch = 0;
        if (!ParseInt(w[i].substr(2), KPAD_MAX_CHANNELS - 1, &ch))
            return "bad channel " + Q(w[i]) + " (ch0 to ch3)";
        e->channel = (int)ch;
        ++i;
    }
    if (i >= w.size()) return "no event";
    const std::string& verb = w[i++];
    const size_t args = w.size() - i;
    // Reads exactly n arguments into e->v, which holds three, so n must not be more than 3. The
    // limit is inclusive on both sides.
    auto floats = [&](size_t n, f32 limit) -> std::string {
        if (args != n) return Q(verb) + " takes " + std::to_string(n) + " numbers";
        for (size_t k = 0; k < n; ++k)
            if (!ParseFloat(w[i + k], limit, &e->v[k]))
                return "bad number " + Q(w[i + k]) + " (-" + std::to_string((int)limit) + " to " +
                       std::to_string((int)limit) + ")";
        return "";
    };
    if (verb == "press" || verb == "release") {
        e->kind = verb == "press" ? PadEvent::Press : PadEvent::Release;
        if (args != 1) return Q(verb) + " takes one button name";
        e->button = PadNames_Button(w[i].c_str());
        if (!e->button) return "unknown button " + Q(w[i]);
        return "";
    }
    // The comma sets the kind first and then returns what floats reports, here and in the lines
    // below.
    if (verb == "stick") return e->kind = PadEvent::Stick, floats(2, 1);
    if (verb == "pointer") {
        if (args == 1 && w[i] == "off") return e->kind = PadEvent::PointerOff, "";
        return e->kind = PadEvent::Pointer, floats(2, 1);
    }
    if (verb == "accel") return e->kind = PadEvent::Accel, floats(3, 4);
    if (verb == "roll") return e->kind = PadEvent::Roll, floats(1, 180);
    if (verb == "shake") {
        if (args == 0) return e->kind = PadEvent::Shake, "";
        if (args == 1 && w[i] == "nunchuk") return e->kind = PadEvent::ShakeNunchuk, "";
        return "'shake' takes nothing or 'nunchuk'";
    }
    if (verb == "connect" || verb == "disconnect") {
        e->kind = verb == "connect" ? PadEvent::Connect : PadEvent::Disconnect;
        return args == 0 ? "" : Q(verb) + " takes nothing";
    }
    return "unknown event " + Q(verb);
}
} // namespace

bool PadScript_Parse(const std::string& text, const std::string& file, std::vector<PadEvent>* out,
                     std::string* error) {
    // a byte-order mark some editors write before the first line
    const size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // A mark left in place would become part of the first word, and ParseInt would refuse it as a
    // frame number.
    std::istringstream in(text.substr(start));
    std::string row;
    int line = 0, last = 0;
    while (std::getline(in, row)) {
        ++line;
        size_t hash = row.find('#');
        if (hash != std::string::npos) row.resize(hash);
        // Splitting on white space also drops the carriage return of a CR LF line end.
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        // A new event for each row, so a channel named on one line does not carry over to the
        // next.
        PadEvent e;
        std::string why = ParseLine(w, &e);
        // Equal frames are allowed, and their events keep the order of the lines.
        if (why.empty() && e.frame < last)
            why = "frame " + std::to_string(e.frame) + " comes before frame " + std::to_string(last) +
                  " of an earlier line";
        if (!why.empty()) {
            if (error) *error = Host_Printable(file) + " line " + std::to_string(line) + ": " + why;
            return false;
        }
        last = e.frame;
        // Events are appended to what out already holds, and those read before a bad line stay
        // there when the parse fails.
        out->push_back(e);
    }
    return true;
}

void PadScript_Apply(const PadEvent& e) {
    PadChannelState& c = PadHost_Channel(e.channel);
    switch (e.kind) {
    case PadEvent::Press:
        // The bit stays set until a Release event clears it; pressing a held button again changes
        // nothing.
        c.hold |= e.button;
        break;
    case PadEvent::Release:
        c.hold &= ~e.button;
        break;
    case PadEvent::Stick:
        c.stick = {e.v[0], e.v[1]};
        break;
    case PadEvent::Pointer:
        c.pointer = {e.v[0], e.v[1]};
        // Giving a position also turns the pointer on, while PointerOff keeps the last position.
        c.pointerOn = true;
        break;
    case PadEvent::PointerOff:
        c.pointerOn = false;
        break;
    case PadEvent::Accel:
        c.acc = {e.v[0], e.v[1], e.v[2]};
        break;
    case PadEvent::Roll:
        // The angle in degrees becomes a unit direction: 0 gives (1, 0) and 90 gives about (0, 1).
        c.horizon = {std::cos(e.v[0] * kRadians), std::sin(e.v[0] * kRadians)};
        break;
    case PadEvent::Shake:
        // The count is set, not added to, so a second shake starts it again at 8.
        c.remoteShake = kShakeFrames;
        break;
    case PadEvent::ShakeNunchuk:
        c.nunchukShake = kShakeFrames;
        break;
    case PadEvent::Connect:
        PadHost_SetConnected(e.channel, true);
        break;
    case PadEvent::Disconnect:
        PadHost_SetConnected(e.channel, false);
        break;
    }
}
