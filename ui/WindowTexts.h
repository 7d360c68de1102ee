#pragma once

// The window's own Japanese texts, as Shift-JIS (code page 932) bytes like the core's
// (core/Messages.h): every byte of a two-byte character escaped.

namespace tolvane::windowTexts {

// ＭＳ Ｐゴシック: the form's font.
constexpr char formFontName[] = "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
// ＭＳ ゴシック: the text area's font, fixed pitch.
constexpr char memoFontName[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
// MLDファイル: the description of the file dialog's one filter.
constexpr char mldFileDescription[] = "MLD\x83\x74\x83\x40\x83\x43\x83\x8b";

} // namespace tolvane::windowTexts
