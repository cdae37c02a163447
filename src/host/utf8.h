// UTF-8 encoding and decoding for every layer: the one encoder of code points as UTF-8 (from
// UTF-16 text too), and the decoder of the document and data readers. Decoding never fails: a
// malformed sequence (overlong, surrogate, out of range, truncated) becomes one U+FFFD for its
// maximal prefix. Encoding writes U+FFFD for what is no character (a surrogate, past U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Writes cp as UTF-8 at out, which has room for four bytes; returns the end of what it wrote.
inline char* EncodeUtf8(char32_t cp, char* out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(cp, bytes));
}

// The code point at s[i] of UTF-16 text, advancing i past it: a surrogate pair is joined, an
// unpaired surrogate is U+FFFD.
inline char32_t NextUtf16(std::u16string_view s, std::size_t& i) {
  const char32_t unit = s[i++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (s[i++] - 0xDC00);
  return kReplacementCharacter;
}

// UTF-16 text as UTF-8, appended to out. The room is made once for the worst case (three bytes a
// unit) and trimmed after: a check of the capacity per character shows in profiles.
inline void AppendUtf16AsUtf8(std::string& out, std::u16string_view s) {
  const std::size_t from = out.size();
  out.resize(from + s.size() * 3);
  char* o = out.data() + from;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {
      *o++ = static_cast<char>(s[i++]);
      continue;
    }
    o = EncodeUtf8(NextUtf16(s, i), o);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// Decodes the code point at s[i] and advances i past it.
inline char32_t NextUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i++);
  if (b < 0x80) return b;
  int length;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // valid range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int k = 1; k < length; ++k) {
    if (i >= s.size()) return kReplacementCharacter;
    unsigned char c = byte(i);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return kReplacementCharacter;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

// UTF-8 text as UTF-16, appended to out: the decoder above, with a short path for ASCII. The
// room is made once (never more code units than bytes) and trimmed after.
inline void AppendUtf8AsUtf16(std::u16string& out, std::string_view s) {
  const std::size_t from = out.size();
  out.resize(from + s.size());
  char16_t* o = out.data() + from;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      *o++ = static_cast<unsigned char>(s[i++]);
      continue;
    }
    char32_t cp = NextUtf8(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

inline std::u16string Utf8AsUtf16(std::string_view s) {
  std::u16string out;
  AppendUtf8AsUtf16(out, s);
  return out;
}

// Letter case folded one UTF-16 code unit at a time (Unicode's simple folding; lengths stay), as
// the document's search compares text and as every tag scan must compare it too.
char16_t FoldCaseNonAscii(char16_t c);  // textcase.cpp
inline char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  return FoldCaseNonAscii(c);
}

}  // namespace kestrane
