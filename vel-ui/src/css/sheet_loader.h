// Style sheet files: the page's style texts and linked sheets, and the files
// they import, read from the page folder and parsed into one rule list.
//
// `base` is the folder (a relative path, or empty for the page's own folder)
// that references are resolved against; `import_stack` holds the files being
// loaded further out, and its paths are as they were again on return.
// Problems with files go to the log as "[css] ..." lines; the sheet in
// question contributes nothing and everything else loads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "dom/dom.h"
#include "page/page.h"

namespace vel::ui {

// Nested imports below a linked sheet (depth 0) that still load.
inline constexpr std::uint32_t MAX_IMPORT_DEPTH = 8;
// Sheet files one page loads at most, repeats included: a sheet importing
// another many times, which imports a third many times, and so on, would
// otherwise load exponentially often.
inline constexpr std::uint32_t MAX_SHEET_LOADS = 1024;

// The sheet files being loaded further out, outermost first, and the number
// of sheet files loaded so far.
struct ImportStack {
  std::vector<std::string> paths;
  std::uint32_t loads = 0;
};

// Appends the rules of a sheet text, each import's rules where it stands.
void parse_stylesheet(PageFolder& folder, PageLog& log, std::string_view text,
                      std::string_view base, std::uint32_t depth, ImportStack& import_stack,
                      Stylesheet& rules);

// Resolves, reads and parses one sheet file (a linked sheet is depth 0; beyond
// MAX_IMPORT_DEPTH, a file already being loaded further out, or any file once
// MAX_SHEET_LOADS were loaded, is refused).
void load_imported_sheet(PageFolder& folder, PageLog& log, std::string_view base,
                         std::string_view reference, std::uint32_t depth, ImportStack& import_stack,
                         Stylesheet& rules);

// The page's one rule list: its style element texts and linked sheets in
// document order (a link counts before the style texts collected after it).
Stylesheet load_page_stylesheet(const Dom& dom, PageFolder& folder, PageLog& log);

}  // namespace vel::ui
