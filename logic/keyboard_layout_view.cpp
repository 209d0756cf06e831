/*
 * Checks how the reader's typed output would arrive under a chosen keyboard layout, and builds the
 * view of that check. Open loads the computer's layout name, the known layouts and the US layout
 * once, on first use. After Choose changes the wanted name, Open reopens only the target layout.
 * View passes the expected affixes and the last swipe through both layouts and counts the
 * characters that change. It also builds a per-byte typed text in which masked bytes show as '*'
 * and changed ones are bracketed.
 */
#include "logic/keyboard_layout_view.h"

#include "keys/layout.h"
#include "keys/layout_check.h"
#include "logic/swipe_test_session.h"

namespace tarvik {

struct KeyboardLayoutCheck::Layouts {
    std::string own;  // the computer's layout
    std::vector<std::string> known;
    std::unique_ptr<keys::Layout> us;
    std::unique_ptr<keys::Layout> target;
    std::string problem;  // why the layout chosen cannot be checked
};

// Defined here, where Layouts is complete, so the unique_ptr to it can be destroyed.
KeyboardLayoutCheck::KeyboardLayoutCheck() = default;
KeyboardLayoutCheck::~KeyboardLayoutCheck() = default;

void KeyboardLayoutCheck::Choose(const std::string& name) {
    // Only marks the target stale, so the next View loads it through Open. An empty name means the
    // computer's own layout.
    m_wanted = name;
    m_opened = false;
}

void KeyboardLayoutCheck::Open() {
    // Created once, so the US layout and the layout lists are not reloaded when the choice
    // changes.
    if (!m_layouts) {
        m_layouts = std::make_unique<Layouts>();
        m_layouts->own = keys::DefaultLayoutName();
        m_layouts->known = keys::KnownLayouts();
        m_layouts->us = keys::OpenUsLayout(&m_layouts->problem);
    }
    if (m_opened)
        return;
    m_opened = true;
    Layouts& l = *m_layouts;
    l.problem.clear();
    // A failed open leaves target null and its reason in problem, which View then shows.
    l.target = keys::OpenLayout(m_wanted.empty() ? l.own : m_wanted, &l.problem);
}

namespace {

keys::ReaderOutput OutputOf(const card::SwipeExpectation& e) {
    return keys::OutputOf(e.enabled, e.affixes.prefix, e.affixes.suffix, e.enterAfter);
}

}  // namespace

KeyboardLayoutView KeyboardLayoutCheck::View(const SwipeTestSession& session, bool unmasked) {
    Open();
    const Layouts& l = *m_layouts;
    KeyboardLayoutView v;
    v.computerLayout = "Computer's layout: " + l.own;
    v.choices = l.known;
    v.chosen = m_wanted.empty() ? l.own : m_wanted;
    // With either layout missing, the view holds only the reason: no count and no typed pieces.
    if (!l.us || !l.target) {
        v.changedText = l.problem;
        return v;
    }
    const std::string sent = session.LastSwipeText(true);
    const auto checks = keys::CheckCharacters(
        *l.us, *l.target, keys::CharactersSent(OutputOf(session.Expectation())) + sent);
    v.changed = keys::ChangedCount(checks);
    v.changedText = v.changed == 0   ? "Every character arrives as sent"
                    : v.changed == 1 ? "1 character arrives changed"
                                     : std::to_string(v.changed) + " characters arrive changed";
    // The bytes are masked first; each hidden one is '*' in what is typed.
    const std::string shown = session.LastSwipeText(unmasked);
    const auto typed = keys::TypeBytes(*l.us, *l.target, sent);
    for (std::size_t i = 0; i < typed.size(); ++i) {
        // A byte is hidden where the masked text differs from the unmasked one at the same
        // position. For example, sent "1234" shown as "12**" hides bytes 2 and 3.
        const bool hidden = i < shown.size() && shown[i] != sent[i];
        const bool lineBreak = sent[i] == '\r' || sent[i] == '\n';
        TypedPiece p;
        p.text = hidden ? "*" : typed[i];
        p.changed = !hidden && !lineBreak && typed[i] != std::string(1, sent[i]);
        // A line break that types something is drawn as the Enter symbol; one that types nothing
        // stays empty.
        if (lineBreak && !p.text.empty())
            p.text = "\u23CE";  // Enter, drawn
        // A dead key types nothing itself: the key after it shows the change.
        v.typedMarked += p.changed && !p.text.empty() ? "[" + p.text + "]" : p.text;
        v.typed.push_back(std::move(p));
    }
    return v;
}

}  // namespace tarvik
