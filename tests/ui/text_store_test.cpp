// The memo's text store against a plain string: edits anywhere, appends,
// lines, UTF-16 positions over multi-byte and four-byte characters, undo.
#include "ui/text_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using tavrik::ui::TextStore;

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

// Checks the store's text and every line against the model.
void expect_same(const TextStore& store, const std::u16string& model) {
    ASSERT_EQ(utf16(store.text()), model);
    ASSERT_EQ(store.size(), static_cast<TextStore::Pos>(model.size()));
    std::int64_t line = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(model.find(u'\n', start), model.size());
        ASSERT_EQ(store.line_start(line), static_cast<TextStore::Pos>(start)) << "line " << line;
        ASSERT_EQ(store.line_end(line), static_cast<TextStore::Pos>(end)) << "line " << line;
        ASSERT_EQ(store.line_of(static_cast<TextStore::Pos>(start)), line);
        ASSERT_EQ(store.line_of(static_cast<TextStore::Pos>(end)), line);
        ASSERT_EQ(utf16(store.line_text(line)), model.substr(start, end - start));
        if (end == model.size()) break;
        start = end + 1;
        ++line;
    }
    EXPECT_EQ(store.line_count(), line + 1);
    EXPECT_EQ(store.ends_at_line_start(), model.empty() || model.back() == u'\n');
}

// A position in `model` that does not split a surrogate pair.
std::size_t boundary(const std::u16string& model, std::size_t pos) {
    if (pos > 0 && pos < model.size() && model[pos] >= 0xDC00 && model[pos] <= 0xDFFF) --pos;
    return pos;
}

// Random appends and edits, pieces of one- to four-byte characters and line
// breaks, checked against a plain string after each.
TEST(TextStore, EditsAndAppendsMatchAPlainString) {
    const std::vector<std::string> bits = {"a", "bc", "\n", "é", "出力", "😀", "x\ny", "\n\n", "\xF3\xB0\x82\x80"};
    std::mt19937 random(19);
    TextStore store;
    std::u16string model;
    for (int step = 0; step < 3000; ++step) {
        std::string text;
        for (int n = static_cast<int>(random() % 4); n >= 0; --n) text += bits[random() % bits.size()];
        if (random() % 3 == 0) {
            store.append(text);
            model += utf16(text);
        } else {
            std::size_t from = boundary(model, model.empty() ? 0 : random() % (model.size() + 1));
            std::size_t to = boundary(model, std::min(model.size(), from + random() % 6));
            if (to < from) to = from;
            if (random() % 2) text.clear();  // a deletion
            store.replace(static_cast<TextStore::Pos>(from), static_cast<TextStore::Pos>(to), text);
            model.replace(from, to - from, utf16(text));
        }
        if (step % 50 == 0 || step > 2950) {
            ASSERT_NO_FATAL_FAILURE(expect_same(store, model));
        }
        ASSERT_EQ(utf16(store.text()), model);
    }
}

// Undo and redo over appends: the appended lines stay where they are, the
// user's edit comes and goes; typed characters are one step.
TEST(TextStore, UndoTakesBackTheUsersEditsAndKeepsAppends) {
    TextStore store;
    store.reset("Memo1\n");
    EXPECT_FALSE(store.can_undo());
    store.replace(0, 0, "a", TextStore::Edit::kTyping);
    store.replace(1, 1, "b", TextStore::Edit::kTyping);
    store.append("line 1\nline 2\n");
    EXPECT_EQ(store.text(), "abMemo1\nline 1\nline 2\n");
    store.replace(8, 15, "");  // "line 1\n", deleted
    EXPECT_EQ(store.text(), "abMemo1\nline 2\n");
    store.append("[End]\n");

    TextStore::Pos caret = -1;
    ASSERT_TRUE(store.undo(caret));
    EXPECT_EQ(store.text(), "abMemo1\nline 1\nline 2\n[End]\n");
    EXPECT_EQ(caret, 15);
    ASSERT_TRUE(store.undo(caret));
    EXPECT_EQ(store.text(), "Memo1\nline 1\nline 2\n[End]\n");
    EXPECT_EQ(caret, 0);
    EXPECT_FALSE(store.undo(caret));
    ASSERT_TRUE(store.redo(caret));
    EXPECT_EQ(store.text(), "abMemo1\nline 1\nline 2\n[End]\n");
    EXPECT_EQ(caret, 2);
    ASSERT_TRUE(store.redo(caret));
    EXPECT_EQ(store.text(), "abMemo1\nline 2\n[End]\n");
    EXPECT_FALSE(store.can_redo());
    ASSERT_NO_FATAL_FAILURE(expect_same(store, utf16(store.text())));

    // An edit clears the redo history; undo off clears the undo history.
    store.undo(caret);
    store.replace(0, 0, "z");
    EXPECT_FALSE(store.can_redo());
    store.set_undo_enabled(false);
    EXPECT_FALSE(store.can_undo());
    store.replace(0, 1, "");
    EXPECT_FALSE(store.can_undo());
}

// A long text of appended lines edited in its middle: lines before and after
// keep their places, and undo restores it byte for byte.
TEST(TextStore, AnEditInTheMiddleOfManyLines) {
    TextStore store;
    std::string all;
    for (int chunk = 0; chunk < 100; ++chunk) {
        std::string lines;
        for (int i = 0; i < 1000; ++i) lines += "/some/folder/file" + std::to_string(chunk * 1000 + i) + ".txt\n";
        store.append(lines);
        all += lines;
    }
    ASSERT_EQ(store.line_count(), 100001);
    const TextStore::Pos middle = store.line_start(50000) + 3;
    store.replace(middle, middle, "typed\n", TextStore::Edit::kTyping);
    EXPECT_EQ(store.line_count(), 100002);
    EXPECT_EQ(store.line_text(50000), "/sotyped");
    EXPECT_EQ(store.line_text(50001), "me/folder/file50000.txt");
    EXPECT_EQ(store.line_text(99999), "/some/folder/file99998.txt");
    EXPECT_EQ(store.line_of(store.line_start(75000) + 2), 75000);
    TextStore::Pos caret = 0;
    ASSERT_TRUE(store.undo(caret));
    EXPECT_EQ(store.text(), all);
}

// An edit whose ends fall inside a surrogate pair takes the whole
// character, and its undo step says so; a text emptied that way still takes
// appends.
TEST(TextStore, EditsInsideACharacterTakeItWhole) {
    struct Case {
        const char* before;
        TextStore::Pos from, to;
        const char* after;
        TextStore::Pos caret_after_undo;
    };
    for (const Case& c : {Case{"😀", 1, 2, "", 2}, Case{"a😀b", 2, 2, "ab", 3}, Case{"a😀b", 0, 2, "b", 3},
                          Case{"😀😀", 1, 3, "", 4}, Case{"x😀", 2, 3, "x", 3}}) {
        SCOPED_TRACE(c.before);
        TextStore store;
        store.append(c.before);
        EXPECT_EQ(store.character_start(c.from) <= c.from && c.to <= store.character_end(c.to), true);
        store.replace(c.from, c.to, "");
        EXPECT_EQ(store.text(), c.after);
        ASSERT_NO_FATAL_FAILURE(expect_same(store, utf16(c.after)));
        store.append("line\n");
        EXPECT_EQ(store.text(), std::string(c.after) + "line\n");
        TextStore::Pos caret = -1;
        ASSERT_TRUE(store.undo(caret));
        EXPECT_EQ(store.text(), std::string(c.before) + "line\n");
        EXPECT_EQ(caret, c.caret_after_undo);
        ASSERT_TRUE(store.redo(caret));
        EXPECT_EQ(store.text(), std::string(c.after) + "line\n");
    }
}

// Pasting over the whole text, undoing the paste and typing again leaves a
// copy that nothing reaches; the store gives such bytes back, so that its
// buffers stay within a bound of what the text and the undo steps hold,
// and every step still undoes and redoes after it did.
TEST(TextStore, BytesNoStepReachesAreGivenBack) {
    TextStore store;
    std::string lines;
    for (int i = 0; i < 40000; ++i)
        lines += "/srv/tree/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt\n";
    store.append(lines);
    std::string model = lines;
    const std::size_t held_at_start = store.buffer_bytes();
    for (int cycle = 0; cycle < 20; ++cycle) {
        const std::string pasted = "pasted " + std::to_string(cycle) + "\n" + store.text();
        store.replace(0, store.size(), pasted);
        TextStore::Pos caret = 0;
        ASSERT_TRUE(store.undo(caret));
        // Typing after the undo drops the paste for good.
        store.replace(0, 0, "x", TextStore::Edit::kTyping);
        store.close_undo_step();
        model.insert(0, "x");
        ASSERT_EQ(store.text(), model);
        // Within 1.5 times what is reached (the text and a paste's worth of
        // steps at most) and the floor below which nothing is copied.
        EXPECT_LT(store.buffer_bytes(), 3 * held_at_start + (2u << 20)) << "cycle " << cycle;
    }
    ASSERT_NO_FATAL_FAILURE(expect_same(store, utf16(model)));
    TextStore::Pos caret = 0;
    for (int cycle = 0; cycle < 20; ++cycle) ASSERT_TRUE(store.undo(caret));
    EXPECT_FALSE(store.can_undo());
    EXPECT_EQ(store.text(), lines);
    for (int cycle = 0; cycle < 20; ++cycle) ASSERT_TRUE(store.redo(caret));
    EXPECT_EQ(store.text(), model);

    // With undo off every removed piece is dropped at once.
    store.set_undo_enabled(false);
    for (int cycle = 0; cycle < 10; ++cycle) store.replace(0, store.size(), store.text() + "y");
    model += std::string(10, 'y');
    EXPECT_EQ(store.text(), model);
    EXPECT_LT(store.buffer_bytes(), 3 * held_at_start + (2u << 20));
    store.append("[End]\n");
    ASSERT_NO_FATAL_FAILURE(expect_same(store, utf16(model + "[End]\n")));
}

}  // namespace
