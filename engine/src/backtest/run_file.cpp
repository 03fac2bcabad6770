/*
 * Recognises a run file by its content and turns it into a run, a study or a refusal.
 * read_run_file checks size and emptiness first, then the zip signature, and only then decodes the
 * bytes to UTF-8 to look for JSON, XML spreadsheet or HTML marks. The three report forms are
 * reduced to rows and share run_from_report, while JSON goes to read_run_document. The file's name
 * plays no part in this; is_run_file_name is a separate filter by extension.
 */
#include "backtest/run_file.hpp"

#include <algorithm>
#include <cctype>

#include "backtest/tester_report.hpp"
#include "backtest/text_decode.hpp"

namespace brevant::engine::backtest {

namespace {

// Copies at most n bytes, so searching for a mark in a large report does not lower-case the whole
// text.
std::string lower_prefix(std::string_view text, std::size_t n) {
    std::string out(text.substr(0, std::min(n, text.size())));
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Refusal run_file_too_large() {
    return file_refusal("The file is larger than 64 MB.", "too_large", {{"size", 64}});
}

Refusal run_file_unreadable() {
    return file_refusal("The file could not be read.", "unreadable");
}

Refusal empty_run_file() {
    return file_refusal("The file is empty.", "empty");
}

std::expected<RunFile, Refusal> read_run_file(std::string_view bytes) {
    // A file of exactly 67,108,864 bytes still passes; one byte more is refused before any
    // decoding.
    if (bytes.size() > kMaxRunFileBytes) return std::unexpected(run_file_too_large());
    if (bytes.empty()) return std::unexpected(empty_run_file());
    // A workbook is a zip archive, so it must be caught while the bytes are still raw, before
    // to_utf8 treats them as text.
    if (bytes.starts_with("PK\x03\x04")) {
        auto rows = workbook_rows(bytes);
        if (!rows) return std::unexpected(rows.error());
        auto run = run_from_report(*rows, bytes);
        if (!run) return std::unexpected(run.error());
        return std::move(*run);
    }
    const std::string text = to_utf8(bytes);
    const auto start = text.find_first_not_of(" \t\r\n");
    // A file of nothing but blanks gets the same refusal as one of zero bytes.
    if (start == std::string::npos) return std::unexpected(empty_run_file());
    const std::string_view body = std::string_view(text).substr(start);
    if (body.front() == '{') return read_run_document(body);
    const std::string head = lower_prefix(body, 4096);
    if (head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos ||
        head.find("<workbook") != std::string::npos) {
        auto rows = spreadsheet_rows(body);
        if (!rows) return std::unexpected(rows.error());
        auto run = run_from_report(*rows, text);
        if (!run) return std::unexpected(run.error());
        return std::move(*run);
    }
    if (head.find("<html") != std::string::npos ||
        head.find("<!doctype html") != std::string::npos) {
        auto rows = html_rows(body);
        if (!rows) return std::unexpected(rows.error());
        auto run = run_from_report(*rows, text);
        if (!run) return std::unexpected(run.error());
        return std::move(*run);
    }
    return std::unexpected(file_refusal(
        "The file is neither a run document (JSON) nor a Strategy Tester report (HTML, XML or "
        "Excel).",
        "unknown_kind"));
}

bool is_run_file_name(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name is lower-cased first, so "Report.HTML" matches, while "report.html.bak" does not.
    for (auto ext : {".json", ".htm", ".html", ".xml", ".xlsx"})
        if (lower.ends_with(ext)) return true;
    return false;
}

}  // namespace brevant::engine::backtest
