#include "scanner/csharp/scanner.h"

#include <algorithm>

#include "scanner/walk.h"

namespace vireloom::scanner::csharp {

// Until the C# package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips C# with its WARN line.
ScanResult<Workspace> CSharpScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return std::unexpected(ScanError{"C# scanning is not available in this build"});
}

bool CSharpScanner::is_workspace_root(const std::filesystem::path& directory) const {
  auto listing = walk::list_directory(directory, walk::Order::Listing);
  if (!listing) return false;
  return std::ranges::any_of(*listing, [](const walk::DirEntry& entry) {
    std::optional<std::string_view> extension = name_extension(entry.name);
    return extension && (*extension == "sln" || *extension == "slnx");
  });
}

}  // namespace vireloom::scanner::csharp
