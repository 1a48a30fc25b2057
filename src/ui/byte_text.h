// Names as text and back, byte for byte. File names are bytes: most are
// UTF-8, but any byte but "/" and NUL may stand in them. The window shows and
// edits them as QString; this mapping carries every byte string through
// unchanged, so a folder whose name is not UTF-8 can still be walked, saved
// into and chosen.
//
// Bytes to text: valid UTF-8 decodes as usual; every byte that is not part
// of a valid UTF-8 sequence becomes the private-use code point U+F0000 plus
// the byte (U+F0080..U+F00FF, in the Supplementary Private Use Area-A, which
// no script, font or input method assigns by default). So that this cannot
// collide with real text, a name that really contains one of those 128 code
// points (its UTF-8 is F3 B0 82 80 .. F3 B0 83 BF) has each byte of it
// escaped the same way, and comes back as the same four bytes.
//
// Text to bytes: U+F0080..U+F00FF become their byte, every other character
// its UTF-8, and a lone surrogate the UTF-8 of U+FFFD. So bytes -> text ->
// bytes is the identity for every byte string; a code point of that range
// typed by hand means its byte.
#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace tavrik::ui {

QString text_of_bytes(std::string_view bytes);
std::string bytes_of_text(QStringView text);

// The same text as UTF-8, added to `out`: what QString::toUtf8() of
// text_of_bytes(bytes) gives, without the detour through UTF-16 (the memo
// keeps its text so). Valid UTF-8 is copied as it is.
void append_text_utf8_of_bytes(std::string& out, std::string_view bytes);
// Whether that UTF-8 is `bytes` themselves (valid UTF-8, no escape needed).
bool bytes_are_text_utf8(std::string_view bytes);

}  // namespace tavrik::ui
