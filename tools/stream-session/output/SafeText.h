#ifndef STREAM_SESSION_SAFETEXT_H
#define STREAM_SESSION_SAFETEXT_H

// The one way text from a server, a document or the command line reaches
// the terminal: status lines, headers, attribute values, URIs, ids, codecs
// and error texts are all printed through SafeText, so none can move the
// cursor, retitle the window or hide a line.

#include <string>

// `text` with every control byte written as \xNN: C0 controls but tab, DEL,
// the C1 controls (U+0080 to U+009F, which some terminals obey as escape
// sequences) and the bidirectional formatting characters (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) byte by byte, and every byte
// that is not part of valid UTF-8.
// Printable ASCII and valid UTF-8 pass unchanged.
std::string SafeText(const std::string& text);

// True when SafeText would return `text` unchanged (printable ASCII and tab
// only), so a caller printing many lines can write it without a copy.
bool IsPlainText(const std::string& text);

#endif
