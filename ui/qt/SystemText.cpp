#include "SystemText.h"

#include <QStringDecoder>

#include <cassert>

namespace tolvane {

QString toUnicode(std::string_view bytes, TextEncoding encoding)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    switch (encoding) {
    case TextEncoding::ShiftJis: {
        // "windows-31j" is code page 932 itself (0x815F is a full-width backslash, 0x8160 a
        // full-width tilde), not JIS Shift_JIS; Qt reaches it through ICU.
        QStringDecoder decoder("windows-31j");
        assert(decoder.isValid());
        return decoder.decode(view);
    }
    case TextEncoding::Local8Bit:
        return QString::fromLocal8Bit(view);
    }
    return {};
}

} // namespace tolvane
