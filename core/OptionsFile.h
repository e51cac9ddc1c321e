// The options file "Options.ini": the PostgreSQL server's host name and port, one per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

inline constexpr char OptionsFileName[] = "Options.ini";
// The bytes within which the file's two lines must end: a host and a port take far fewer.
inline constexpr std::size_t OptionsReadLimit = 4096;

struct OptionsRecord {
    std::string HostName; // a name, an address or a socket folder; may be empty
    std::string HostPort; // decimal text, passed on as text
};

class OptionsFile : public OptionsRecord {
public:
    // Reads line 1 into HostName and line 2 into HostPort. A line ends at LF, CR LF or a lone
    // CR; a missing line reads as empty; anything after line 2 is ignored and not read. A failed
    // open or read raises the I/O error, with the fields as far as they were read; so do lines
    // that do not end within OptionsReadLimit bytes ("File too large").
    void Load();
    // Replaces the file with the two lines, each ended by CR LF; a failure raises the I/O error
    // and leaves the previous file whole.
    void Save() const;
};

// Where the program reads the options file: its full path in the working folder, for the texts
// that send the user to it.
std::string OptionsFilePath();

// The first two lines of text, as the options file reads them.
void SplitOptionLines(std::string_view text, std::string& first, std::string& second);

// The port as a whole number: optional sign and decimal digits, within 32 bits. Anything else
// raises the conversion error, whose text quotes the port line (a long one cut short with "…").
int PortNumber(const std::string& portLine);

} // namespace vx
