// The input script: reader, writer and player.
#include "platform/win32/inputscript.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/environment.h"
#include "platform/win32/timing.h"
#include "platform/win32/wholefile.h"
#include "platform/win32/windowrecord.h"

namespace {

constexpr uint64_t kMaxFrame = 1000000000;
// A script of a long session is a few thousand lines.
constexpr size_t kMaxInputScriptSize = 4u << 20;

// Playback state shared by the functions below. Events before `next` have been pushed, those from
// `next` on are waiting, and the list is expected in rising frame order.
struct Player
{
    // InputScriptPlay sets this too, so events played from code keep a later InputScriptStart from
    // replacing them with the file's.
    bool started = false;
    std::vector<InputScriptEvent> events;
    size_t next = 0;
    int x = 0, y = 0; ///< last scripted pointer position
    // Mask of the buttons held by the script, kept up to date by Push so that motion events can
    // report a drag.
    uint32_t buttons = 0;
};

Player& Script()
{
    static Player player;
    return player;
}

// A line cut into blank-separated words; `rest` keeps what follows a word.
struct Words
{
    std::vector<std::string> words;
    // starts[i] is the offset of words[i] in the line, which lets ParseLine take the rest of the
    // line, inner blanks included, as a key name.
    std::vector<size_t> starts;
};

Words Split(const std::string& line)
{
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        w.words.push_back(line.substr(start, i - start));
        w.starts.push_back(start);
    }
    return w;
}

// Whole decimal numbers only, within [low, high].
bool ParseNumber(const std::string& word, long long low, long long high, long long* value)
{
    // Twelve characters always fit in a long long, so strtoll cannot overflow here. The limit also
    // refuses a small number padded with zeros beyond that length.
    if (word.empty() || word.size() > 12)
        return false;
    // One leading sign is allowed, but a sign with no digit after it is refused.
    size_t i = (word[0] == '-' || word[0] == '+') ? 1 : 0;
    if (i == word.size())
        return false;
    for (size_t k = i; k < word.size(); ++k)
        if (word[k] < '0' || word[k] > '9')
            return false;
    long long v = std::strtoll(word.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool ParseButton(const std::string& word, int* button)
{
    if (word == "left")
        *button = SDL_BUTTON_LEFT;
    else if (word == "right")
        *button = SDL_BUTTON_RIGHT;
    else if (word == "middle")
        *button = SDL_BUTTON_MIDDLE;
    else
        return false;
    return true;
}

const char* ButtonName(int button)
{
    return button == SDL_BUTTON_RIGHT ? "right" : button == SDL_BUTTON_MIDDLE ? "middle" : "left";
}

/// A key name as a message quotes it: printable ASCII only, at most 40 characters.
std::string QuotedKeyName(const std::string& name)
{
    constexpr size_t kShown = 40;
    std::string shown = "\"";
    // The name comes straight from the script and may hold control bytes. Replacement goes byte by
    // byte, so a two-byte UTF-8 letter shows as two question marks.
    for (size_t i = 0; i < name.size() && i < kShown; ++i)
        shown += name[i] >= ' ' && name[i] <= '~' ? name[i] : '?';
    return shown + (name.size() > kShown ? "...\"" : "\"");
}

// One line into one event; the reason when it does not parse (empty when it does).
std::string ParseLine(const std::string& line, InputScriptEvent* event)
{
    Words w = Split(line);
    long long frame = 0;
    // ParseNumber accepts a sign, as coordinates and wheel notches need one; the extra tests keep
    // "+5" and "-0" from passing as frame numbers.
    if (w.words.size() < 2 || !ParseNumber(w.words[0], 0, kMaxFrame, &frame) || w.words[0][0] == '-' ||
        w.words[0][0] == '+')
        return "expected a frame number (0 to 1000000000) and an event";
    *event = {uint64_t(frame), InputScriptKind::KeyDown, SDL_SCANCODE_UNKNOWN, 0, 0, 0, 0};
    const std::string& verb = w.words[1];
    if (verb == "key") {
        if (w.words.size() < 4)
            return "expected key down|up|repeat <key name>";
        const std::string& action = w.words[2];
        if (action == "down")
            event->kind = InputScriptKind::KeyDown;
        else if (action == "up")
            event->kind = InputScriptKind::KeyUp;
        else if (action == "repeat")
            event->kind = InputScriptKind::KeyRepeat;
        else
            return "expected key down|up|repeat";
        // Key names may contain blanks: in "3 key down Left Shift" the fourth word starts at
        // offset 11, and the text from there gives "Left Shift" rather than "Left".
        std::string name = line.substr(w.starts[3]);
        // SDL compares the whole name, so trailing blanks would make a known key unknown.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        event->key = SDL_GetScancodeFromName(name.c_str());
        if (event->key == SDL_SCANCODE_UNKNOWN)
            return "unknown key name " + QuotedKeyName(name) + " (SDL's key names, e.g. \"Left Shift\")";
        return {};
    }
    if (verb == "mouse") {
        if (w.words.size() < 3)
            return "expected mouse move|down|up";
        const std::string& action = w.words[2];
        if (action == "move") {
            long long x = 0, y = 0;
            // The exact word count refuses trailing text, so a comment cannot follow an event on
            // its line.
            if (w.words.size() != 5 || !ParseNumber(w.words[3], -32768, 32767, &x) ||
                !ParseNumber(w.words[4], -32768, 32767, &y))
                return "expected mouse move <x> <y> (-32768 to 32767)";
            event->kind = InputScriptKind::MouseMove;
            event->x = int(x);
            event->y = int(y);
            return {};
        }
        if (action != "down" && action != "up")
            return "expected mouse move|down|up";
        if (w.words.size() != 4 || !ParseButton(w.words[3], &event->button))
            return "expected a button: left, right or middle";
        event->kind = action == "down" ? InputScriptKind::ButtonDown : InputScriptKind::ButtonUp;
        return {};
    }
    if (verb == "wheel") {
        long long notches = 0;
        if (w.words.size() != 3 || !ParseNumber(w.words[2], -100, 100, &notches) || notches == 0)
            return "expected wheel <notches> (-100 to 100, not 0)";
        event->kind = InputScriptKind::Wheel;
        event->notches = int(notches);
        return {};
    }
    return "unknown event (key, mouse or wheel)";
}

// Builds the SDL event for one script event. Pushing an event does not change SDL's own mouse or
// keyboard state, so the pointer position and held buttons that later events need are tracked in
// Player instead.
void Push(const InputScriptEvent& e)
{
    Player& p = Script();
    HWND__* w = Win32MainWindow();
    // Looked up for each event, since the main window may appear or change during a script; 0
    // means no window.
    const uint32_t windowId = w ? w->id : 0;
    SDL_Event event{};
    switch (e.kind) {
    case InputScriptKind::KeyDown:
    case InputScriptKind::KeyUp:
    case InputScriptKind::KeyRepeat:
        // A repeat is a key-down event with its repeat field set; SDL has no event type of its own
        // for it.
        event.type = e.kind == InputScriptKind::KeyUp ? SDL_KEYUP : SDL_KEYDOWN;
        event.key.windowID = windowId;
        event.key.state = e.kind == InputScriptKind::KeyUp ? SDL_RELEASED : SDL_PRESSED;
        event.key.repeat = e.kind == InputScriptKind::KeyRepeat ? 1 : 0;
        event.key.keysym.scancode = e.key;
        // The key code follows the current keyboard layout, while the script names the scancode.
        event.key.keysym.sym = SDL_GetKeyFromScancode(e.key);
        break;
    case InputScriptKind::MouseMove:
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId;
        event.motion.state = p.buttons;
        event.motion.x = e.x;
        event.motion.y = e.y;
        // Relative motion is the step from the last scripted position, so it must be worked out
        // before p.x and p.y are overwritten: a move from 100 to 130 gives 30.
        event.motion.xrel = e.x - p.x;
        event.motion.yrel = e.y - p.y;
        p.x = e.x;
        p.y = e.y;
        break;
    case InputScriptKind::ButtonDown:
    case InputScriptKind::ButtonUp: {
        const bool down = e.kind == InputScriptKind::ButtonDown;
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = windowId;
        event.button.button = uint8_t(e.button);
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        // A button line carries no position; the click lands where the last move left the pointer,
        // or at 0,0 before the first move.
        event.button.x = p.x;
        event.button.y = p.y;
        // SDL_BUTTON gives left bit 1, middle 2 and right 4: left down then right down makes 5,
        // and letting go of left leaves 4.
        p.buttons = down ? (p.buttons | SDL_BUTTON(e.button)) : (p.buttons & ~SDL_BUTTON(e.button));
        break;
    }
    case InputScriptKind::Wheel:
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = windowId;
        event.wheel.y = e.notches;
        event.wheel.preciseY = float(e.notches);
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        break;
    }
    event.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

void PushDue(uint64_t frame)
{
    Player& p = Script();
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return; // kept until SDL runs
    // Catches up on frames that were missed: with events at 3, 5 and 9, frame 7 pushes the first
    // two in order. The loop stops at the first event not yet due, so an event placed out of order
    // behind it would wait as well.
    while (p.next < p.events.size() && p.events[p.next].frame <= frame)
        Push(p.events[p.next++]);
}

} // namespace

// `error` may be null, `events` may not. Lines are cut out one by one, screened for blanks and
// comments, parsed by ParseLine and then checked against the frame before.
bool InputScriptParse(const char* text, size_t size, std::vector<InputScriptEvent>* events,
                      std::string* error)
{
    events->clear();
    // A UTF-8 byte-order mark, as some editors write, is no part of the first line.
    size_t pos = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    int lineNumber = 0;
    uint64_t lastFrame = 0;
    while (pos < size) {
        // The last line needs no newline: `end` stops at `size`, and `pos` then moves past it and
        // ends the loop.
        size_t end = pos;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++lineNumber;
        // Accepts files with CR LF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        InputScriptEvent event{};
        // Key names reach SDL as C strings, which end at a NUL; without this check a name with a
        // NUL inside would be taken for the part before it.
        std::string reason =
            line.find('\0') != std::string::npos ? "a NUL byte in the line" : ParseLine(line, &event);
        // Equal frames are fine: such events are played together, in the order of their lines.
        if (reason.empty() && event.frame < lastFrame)
            reason = "frame numbers go backwards";
        if (!reason.empty()) {
            // Drops the lines already parsed, so a caller cannot play half a script.
            events->clear();
            if (error)
                *error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        lastFrame = event.frame;
        events->push_back(event);
    }
    return true;
}

// Values are written unchecked. The text reads back only if the events keep the parser's rules,
// such as frames that do not go backwards or pass kMaxFrame, and keys that have a name.
std::string InputScriptWrite(const std::vector<InputScriptEvent>& events)
{
    std::string text;
    char line[160];
    for (const InputScriptEvent& e : events) {
        const unsigned long long frame = e.frame;
        switch (e.kind) {
        case InputScriptKind::KeyDown:
        case InputScriptKind::KeyUp:
        case InputScriptKind::KeyRepeat: {
            const char* action = e.kind == InputScriptKind::KeyDown ? "down"
                                 : e.kind == InputScriptKind::KeyUp ? "up"
                                                                    : "repeat";
            std::snprintf(line, sizeof line, "%llu key %s %s\n", frame, action, SDL_GetScancodeName(e.key));
            break;
        }
        case InputScriptKind::MouseMove:
            std::snprintf(line, sizeof line, "%llu mouse move %d %d\n", frame, e.x, e.y);
            break;
        case InputScriptKind::ButtonDown:
        case InputScriptKind::ButtonUp:
            std::snprintf(line, sizeof line, "%llu mouse %s %s\n", frame,
                          e.kind == InputScriptKind::ButtonDown ? "down" : "up", ButtonName(e.button));
            break;
        case InputScriptKind::Wheel:
            std::snprintf(line, sizeof line, "%llu wheel %d\n", frame, e.notches);
            break;
        }
        text += line;
    }
    return text;
}

void InputScriptPlay(std::vector<InputScriptEvent> events)
{
    Player& p = Script();
    p.started = true;
    p.events = std::move(events);
    p.next = 0;
    // A new script starts with the pointer at 0,0 and no button held; no release is pushed for
    // buttons the replaced script still held.
    p.x = p.y = 0;
    p.buttons = 0;
    // Frame-0 events have to go out here, before a frame is presented. If SDL's events are not
    // running yet, they wait for the next call of PushDue.
    PushDue(Win32FrameCount());
}

void InputScriptStart()
{
    Player& p = Script();
    if (p.started)
        return;
    // Set before the variable is read, so an unset variable is also looked up just once.
    p.started = true;
    const char* path = Win32EnvironmentText("OLAI_INPUT_SCRIPT");
    if (!path)
        return;
    std::string text;
    std::string error;
    // The refusal does not return, so the parser below runs only on text that was read in full.
    if (!WholeFileRead(path, kMaxInputScriptSize, &text, &error))
        Win32RefuseEnvironment("OLAI_INPUT_SCRIPT", path, error.c_str());
    std::vector<InputScriptEvent> events;
    if (!InputScriptParse(text.data(), text.size(), &events, &error))
        Win32RefuseEnvironment("OLAI_INPUT_SCRIPT", path, error.c_str());
    InputScriptPlay(std::move(events));
}

void InputScriptFramePresented(uint64_t frame)
{
    PushDue(frame);
}

size_t InputScriptPending()
{
    const Player& p = Script();
    // `next` never passes the end of the list, so the subtraction cannot wrap.
    return p.events.size() - p.next;
}
