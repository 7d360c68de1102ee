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
// 他の処理が終わるのを待っています。プログラムのフォルダ： (waiting for another run to end; the
// program folder:) what the text area says while a run waits for its turn, before the folder.
constexpr char waitingForTurn[]
    = "\x91\xbc\x82\xcc\x8f\x88\x97\x9d\x82\xaa\x8f\x49\x82\xed\x82\xe9\x82\xcc\x82\xf0"
      "\x91\xd2\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42\x83\x76\x83\x8d\x83\x4f"
      "\x83\x89\x83\x80\x82\xcc\x83\x74\x83\x48\x83\x8b\x83\x5f\x81\x46";

// The names that assistive technology (a screen reader) gives the controls; none shows in the
// window.
// MLDファイルを開いてループポイントを入れる: what the tool button does.
constexpr char toolButtonName[] = "MLD\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8a\x4a\x82\xa2"
                                  "\x82\xc4\x83\x8b\x81\x5b\x83\x76\x83\x7c\x83\x43\x83\x93"
                                  "\x83\x67\x82\xf0\x93\xfc\x82\xea\x82\xe9";
// 実行ログ: the text area, the log of the run.
constexpr char memoName[] = "\x8e\xc0\x8d\x73\x83\x8d\x83\x4f";
// The second tool button's names, which change with what a press of it does:
// 再生 (play): it plays the patched copy that the last run saved.
constexpr char playButtonName[] = "\x8d\xc4\x90\xb6";
// 停止 (stop): it stops that play.
constexpr char stopButtonName[] = "\x92\xe2\x8e\x7e";

} // namespace tolvane::windowTexts
