#include "FileNames.h"

namespace tolvane {

namespace {

    struct Pieces {
        std::string::size_type nameStart = 0; // first byte after the directory part
        std::string::size_type extStart = std::string::npos; // the extension's dot
    };

    // One pass over the bytes: in UTF-8 every ASCII byte is a character of its own.
    Pieces split(const std::string &fileName)
    {
        Pieces pieces;
        for (std::string::size_type i = 0; i < fileName.size(); ++i) {
            char c = fileName[i];
            if (isPathDelimiter(c)) {
                pieces.nameStart = i + 1;
                pieces.extStart = std::string::npos; // a dot in a folder is no extension
            } else if (c == '.') {
                pieces.extStart = i;
            }
        }
        return pieces;
    }

} // namespace

bool isPathDelimiter(char c)
{
#ifdef _WIN32
    return c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::string extractFilePath(const std::string &fileName)
{
    return fileName.substr(0, split(fileName).nameStart);
}

std::string extractFileName(const std::string &fileName)
{
    return fileName.substr(split(fileName).nameStart);
}

std::string extractFileExt(const std::string &fileName)
{
    Pieces pieces = split(fileName);
    return pieces.extStart == std::string::npos ? std::string() : fileName.substr(pieces.extStart);
}

std::string changeFileExt(const std::string &fileName, const std::string &extension)
{
    Pieces pieces = split(fileName);
    return fileName.substr(0, pieces.extStart) + extension;
}

} // namespace tolvane
