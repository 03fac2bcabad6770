/*
 * Picks the reader for a statement file and hands the bytes to it. detect_format works on a
 * cleaned, upper-cased copy of the file's start and tries content marks before it falls back on
 * the extension alone. parse_statement checks the size, asks detect_format, then passes the
 * original bytes, not the cleaned copy, to the parser of the format found. Refusals come back as
 * the error side of ParseResult.
 */
#include "statements/detect.hpp"

#include "statements/camt053.hpp"
#include "statements/mt940.hpp"
#include "statements/ofx.hpp"

namespace brevant::engine::statements {
namespace {

// Lower-cases by ASCII arithmetic, independent of the locale: "May.QFX" gives "qfx". No dot and a
// final dot both give an empty string.
std::string extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return ext;
}

// The first few kilobytes, without a UTF-8 byte-order mark or UTF-16 zero bytes, upper-cased.
std::string head_of(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string out;
    // The limit counts raw bytes, so UTF-16 text yields about 4,096 characters; substr clamps for
    // a shorter file.
    for (char c : bytes.substr(0, 8192)) {
        if (c != '\0') out += c;
    }
    return ascii_upper(out);
}

bool looks_mt940(std::string_view head) {
    // Two kinds of tag are required because one alone can occur in other text: the time "10:20:30"
    // contains ":20:".
    return (head.find(":20:") != std::string_view::npos ||
            head.find(":25:") != std::string_view::npos) &&
           (head.find(":60F:") != std::string_view::npos ||
            head.find(":60M:") != std::string_view::npos ||
            head.find(":61:") != std::string_view::npos);
}

}  // namespace

std::optional<StatementFormat> detect_format(std::string_view file_name, std::string_view bytes) {
    std::string ext = extension_of(file_name);
    std::string head = head_of(bytes);
    std::string_view h = trim(head);
    bool ofx_ext = ext == "ofx" || ext == "qfx";
    StatementFormat ofx_kind = ext == "qfx" ? StatementFormat::Qfx : StatementFormat::Ofx;
    if (h.starts_with("OFXHEADER") || h.find("<?OFX") != std::string_view::npos ||
        (h.starts_with("<OFX>") && (ofx_ext || ext.empty() || ext == "xml" || ext == "txt"))) {
        return ofx_kind;
    }
    // Without a camt.053 or OFX mark, only csv and txt names go on to the later tests, since
    // delimited text may happen to start with '<'.
    if (h.starts_with("<?XML") || h.starts_with("<DOCUMENT") || h.starts_with("<")) {
        if (h.find("CAMT.053") != std::string_view::npos ||
            h.find("BKTOCSTMRSTMT") != std::string_view::npos) {
            return StatementFormat::Camt053;
        }
        if (h.find("<OFX>") != std::string_view::npos) return ofx_kind;
        // Other XML (camt.052, pain files, spreadsheets) is not a statement read here.
        if (ext != "csv" && ext != "txt") return std::nullopt;
    }
    if (ofx_ext && h.find("<OFX") != std::string_view::npos) return ofx_kind;
    // Must come before the extension tests: an MT940 file named .txt would otherwise be read as
    // delimited text.
    if (looks_mt940(h)) return StatementFormat::Mt940;
    if (h.starts_with("!TYPE:") || h.starts_with("!ACCOUNT") || h.starts_with("!OPTION"))
        return StatementFormat::Qif;
    if (ext == "qif") return StatementFormat::Qif;
    if (ext == "csv" || ext == "txt" || ext == "tsv") return StatementFormat::Delimited;
    return std::nullopt;
}

ParseResult parse_statement(std::string_view file_name, std::string_view bytes,
                            const StatementOptions& options) noexcept {
    if (bytes.size() > kMaxStatementBytes) return std::unexpected(file_too_large());
    std::optional<StatementFormat> format;
    // Detection builds strings and so may throw on lack of memory; an exception leaving this
    // noexcept function would end the program.
    try {
        format = detect_format(file_name, bytes);
    } catch (...) {
        return std::unexpected(could_not_read());
    }
    if (!format) {
        return std::unexpected(
            Refusal{"The file is not a bank statement in a format read here (CSV, OFX, QFX, "
                    "QIF, camt.053 or MT940).",
                    "import.unreadable.no_format",
                    {}});
    }
    switch (*format) {
        case StatementFormat::Ofx:
        case StatementFormat::Qfx:
            return parse_ofx(bytes, *format);
        case StatementFormat::Qif:
            return parse_qif(bytes, options.qif);
        case StatementFormat::Camt053:
            return parse_camt053(bytes);
        case StatementFormat::Mt940:
            return parse_mt940(bytes);
        case StatementFormat::Delimited:
            return parse_delimited(bytes, options.profile);
    }
    return std::unexpected(could_not_read());
}

}  // namespace brevant::engine::statements
