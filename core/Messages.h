#pragma once

// The system's Japanese texts, as Shift-JIS (code page 932) bytes: every byte escaped so that
// no escape runs on into a following character.

namespace tolvane::messages {

// MLDファイルの構造が不正です。
constexpr char structureError[] = "MLD\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8d\x5c\x91\xa2\x82"
                                  "\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42";
// ==正常終了==
constexpr char normalEnd[] = "==\x90\xb3\x8f\xed\x8f\x49\x97\xb9==";
// LOGファイルが見つかりません。
constexpr char logNotFound[] = "LOG\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9"
                               "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";

} // namespace tolvane::messages
