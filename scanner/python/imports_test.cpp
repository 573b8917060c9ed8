/*
 * Checks import collection, relative resolution and classification on small Python sources held as
 * string literals, with no files on disk. `collect` parses a source, runs the static and then the
 * dynamic collection, and answers with the names and the recorded bindings. Unless a case says
 * otherwise the file lies in `/m/orders/api` of package `shop`, and a fixed table stands in for
 * the file system. Resolution and classification are also called directly, on names alone.
 */
#include "scanner/python/imports.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::python::imports {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe;

struct Collected {
  std::vector<std::string> imports;
  NameSet import_function_names;
};

// The package `shop` laid out at "/m": its folders "/m/orders" and
// "/m/orders/api" hold the files `models`, `forms` and `utils`, and the root
// holds `orders`, `billing` and `x`.
const SubmoduleLookup kShopModules{
    .folder_of =
        [](std::string_view module) -> std::optional<fs::path> {
      if (module == "shop") return fs::path("/m");
      if (module == "shop.orders") return fs::path("/m/orders");
      return std::nullopt;
    },
    .holds =
        [](const fs::path& folder, std::string_view name) {
          // Each folder but `/m` answers with the same three names, so the prefix of the resolved
          // module, not this table, shows whether the right folder level was reached.
          const std::vector<std::string> held =
              folder == "/m" ? std::vector<std::string>{"orders", "billing", "x"}
                             : std::vector<std::string>{"models", "forms", "utils"};
          return std::ranges::find(held, name) != held.end();
        },
};

// The static then the dynamic imports of `source`, for a file of package
// `shop` in `directory` below the module root "/m".
Collected collect(std::string_view source, std::string_view directory = "/m/orders/api",
                  std::string_view package = "shop") {
  auto tree = ts::parse(ts::Grammar::Python, source);
  Collected out;
  EXPECT_TRUE(tree.has_value());
  if (!tree) return out;
  const FilePlace place{fs::path(std::string(directory)), fs::path("/m"), package, &kShopModules};
  collect_static_imports(tree->root(), source, place, out.imports, out.import_function_names);
  collect_dynamic_imports(tree->root(), source, out.import_function_names, out.imports);
  return out;
}

using Texts = std::vector<std::string>;

// Repeated names stay in the list, once per statement. The `__future__` line gives nothing because
// the grammar has a node kind of its own for it, and the words in the string and the comment
// contain the keyword but form no import node.
TEST(PythonImports, StatementsInSourceOrderAtAnyNesting) {
  const struct {
    std::string_view source;
    Texts expected;
  } cases[] = {
      {"import os, a.b as c\n", {"os", "a.b"}},
      {"from a.b import c, d\nfrom a.b import *\n", {"a.b", "a.b"}},
      {"from __future__ import annotations\nimport x\n", {"x"}},
      {"def f():\n    import os\n\nclass C:\n    def g(self):\n        import os\n", {"os", "os"}},
      {"try:\n    import ujson as json\nexcept ImportError:\n    import json\n", {"ujson", "json"}},
      {"if TYPE_CHECKING:\n    from typing import (\n        Any,\n        Dict,\n    )\n", {"typing"}},
      {"import (\n", {}},  // a broken statement gives nothing, and nothing breaks
      {"x = 'import os'\n# import sys\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect(c.source).imports, c.expected) << c.source;
}

// The file's parts are `shop`, `orders` and `api`. Three dots drop two of them and leave `shop`;
// four drop all three, so only the item `x` or the text `deep` remains, and a fifth dot changes
// nothing.
TEST(PythonImports, RelativeImportsAtEveryDepth) {
  // shop / orders / api / views.py below the module root.
  const struct {
    std::string_view source;
    Texts expected;
  } cases[] = {
      {"from .models import Order\n", {"shop.orders.api.models"}},
      {"from . import models, forms\n", {"shop.orders.api.models", "shop.orders.api.forms"}},
      {"from . import models as m\n", {"shop.orders.api.models"}},
      {"from .. import utils\n", {"shop.orders.utils"}},
      {"from ..billing.tax import rate\n", {"shop.orders.billing.tax"}},
      {"from ... import x\n", {"shop.x"}},
      {"from .... import x\n", {"x"}},
      {"from ..... import x\n", {"x"}},
      {"from ....deep import y\n", {"deep"}},
      {"from . import *\n", {}},
      {"from .mod import *\n", {"shop.orders.api.mod"}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect(c.source).imports, c.expected) << c.source;
}

// The package takes the place of its first attribute in the list. In `from .. import utils,
// signals` the submodule `utils` comes first, so `shop.orders` follows it; with `VERSION` in front
// the package leads and `helper` does not name it again.
TEST(PythonImports, FromImportsNameEachSubmoduleAndThePackageOnce) {
  // In shop/orders/api/views.py; the items that no folder of the package
  // holds as a module are attributes of the package.
  const struct {
    std::string_view source;
    Texts expected;
  } cases[] = {
      {"from . import VERSION\n", {"shop.orders.api"}},
      {"from . import VERSION, models, helper, forms as f\n",
       {"shop.orders.api", "shop.orders.api.models", "shop.orders.api.forms"}},
      {"from .. import utils, signals\n", {"shop.orders.utils", "shop.orders"}},
      {"from ... import billing, settings\n", {"shop.billing", "shop"}},
      {"from shop import orders, x, VERSION\n", {"shop.orders", "shop.x", "shop"}},
      {"from shop.orders import (\n    models,\n    forms,\n)\n",
       {"shop.orders.models", "shop.orders.forms"}},
      {"from shop import *\n", {"shop"}},
      {"from shop import VERSION\n", {"shop"}},
      // A file, and another package's folder: the module named once, as written.
      {"from shop.orders.models import Order, Line\n", {"shop.orders.models"}},
      {"from billing import models, forms\n", {"billing"}},
      {"from os import path\n", {"os"}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect(c.source).imports, c.expected) << c.source;

  // Without a look-up no item is known to be a submodule.
  auto tree = ts::parse(ts::Grammar::Python, "from . import models\nfrom shop import orders\n");
  ASSERT_TRUE(tree.has_value());
  // `submodules` keeps its null default, so no package folder is found. The absolute import then
  // returns early with `shop`, while `from . import models` still goes through its items and names
  // the package for them.
  const FilePlace blind{"/m/orders/api", "/m", "shop"};
  Collected out;
  // The text must equal the one parsed above, since nodes refer to it by byte position.
  collect_static_imports(tree->root(), "from . import models\nfrom shop import orders\n", blind,
                         out.imports, out.import_function_names);
  EXPECT_EQ(out.imports, (Texts{"shop.orders.api", "shop"}));
}

TEST(PythonImports, RelativeResolutionLeavesOutThePackagesOwnDirectory) {
  const FilePlace in_import_dir{"/m/orders", "/m", "shop"};
  const FilePlace above_import_dir{"/src/shop/orders", "/src", "shop"};
  const FilePlace outside{"/elsewhere/x", "/m", "shop"};
  const FilePlace dashed{"/src/data_tools/io", "/src", "data-tools"};
  const FilePlace at_root{"/m", "/m", "shop"};
  EXPECT_EQ(resolve_relative_import(".models", in_import_dir), "shop.orders.models");
  EXPECT_EQ(resolve_relative_import(".models", above_import_dir), "shop.orders.models");
  EXPECT_EQ(resolve_relative_import(".models", outside), "shop.models");
  // Compared exactly: "data_tools" is not "data-tools".
  EXPECT_EQ(resolve_relative_import("..core", dashed), "data-tools.data_tools.core");
  // In the root the package name is the only part: one dot keeps it, and two drop it, leaving an
  // empty name.
  EXPECT_EQ(resolve_relative_import(".", at_root), "shop");
  EXPECT_EQ(resolve_relative_import("..", at_root), "");
}

// Dynamic names follow the whole static list even when the call stands earlier in the text. `load`
// is recognised before the function that binds it, because bindings are collected first and scope
// is not considered.
TEST(PythonImports, DynamicImportsComeAfterEveryStaticOne) {
  const std::string source =
      "import importlib\n"
      "mod = importlib.import_module('plugins.csv')\n"
      "other = load('plugins.json')\n"
      "def f():\n"
      "    from importlib import import_module as load\n"
      "importlib.import_module(f'plugins.{name}')\n"
      "importlib.import_module(f'plugins.fixed')\n"
      "importlib.import_module('.local', __package__)\n"
      "importlib.import_module(name)\n"
      "importlib.import_module()\n"
      "importlib.import_module('')\n"
      "wrap(importlib.import_module('nested.call'))\n"
      "import il as importlib2\n"
      "importlib2.import_module('not.recognised')\n"
      "__import__('never')\n";
  Collected found = collect(source);
  // `importlib` appears twice, for the plain import and for the from-import inside `f`. The
  // relative name, the variable, the empty calls and the placeholder string give nothing, and
  // neither does `importlib2`, whose attribute text differs from `importlib.import_module`.
  EXPECT_EQ(found.imports, (Texts{"importlib", "importlib", "il", "plugins.csv", "plugins.json",
                                  "plugins.fixed", "nested.call"}));
  EXPECT_EQ(found.import_function_names, (NameSet{"load"}));
  EXPECT_EQ(collect("from importlib import import_module\nimport_module('a.b')\n").imports,
            (Texts{"importlib", "a.b"}));
  // Calls deep inside expressions, and names that merely contain the alias.
  EXPECT_EQ(collect("from importlib import import_module as load\n"
                    "x = {k: [f(load('deep.one')) for _ in y] for k in z}\n"
                    "download('not.this')\nreload('nor.this')\n"
                    "cb = lambda: importlib.import_module('in.lambda')\n")
                .imports,
            (Texts{"importlib", "deep.one", "in.lambda"}));
}

// The nested expression contains neither `import` nor a callee's name, so both walks step over it;
// parsing still has to cope with 20000 levels and leave the following import intact.
TEST(PythonImports, DeeplyNestedSourceDoesNotExhaustTheStack) {
  std::string source = "x = ";
  source.append(20000, '(');
  source += "1";
  source.append(20000, ')');
  source += "\nimport os\n";
  EXPECT_EQ(collect(source).imports, (Texts{"os"}));
}

// `describe` writes package, module path and item between bars, with `-` for no path.
// `email.utils` stays with the standard library although `email` is a root module here, and
// `test.helpers` does even inside package `test`.
TEST(PythonImports, ClassificationRows) {
  // `zope.interface` cannot match through this set, as only the part before the first dot is
  // looked up; its row gets its result from the current package's name instead.
  const NameSet workspace{"shop", "billing", "zope.interface"};
  const NameSet root_modules{"settings", "manage", "email"};
  const struct {
    std::string_view text;
    std::string_view current;
    std::string expected;
  } cases[] = {
      {"os.path", "shop", "os|-|*"},
      {"json", "shop", "json|-|*"},
      {"shop", "shop", "shop|-|*"},
      {"shop.orders.models", "shop", "shop|orders::models|*"},
      {"billing.tax", "shop", "billing|tax|*"},
      {"settings.local", "shop", "shop|settings::local|*"},
      {"manage", "shop", "shop|manage|*"},
      {"requests.adapters", "shop", "requests|-|*"},
      {"numpy.linalg", "shop", "numpy|-|*"},
      // The standard library wins over everything else.
      {"email.utils", "shop", "email|-|*"},
      {"test.helpers", "test", "test|-|*"},
      // A dotted package name: text below it that names a root module.
      {"zope.interface.verify", "zope.interface", "zope|interface::verify|*"},
      {"settings.x", "settings.y", "settings.y|settings::x|*"},
      {"data_tools.io", "data-tools", "data_tools|-|*"},
      {"data-tools.io", "data-tools", "data-tools|io|*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(classify_dependency(c.text, c.current, workspace, root_modules)), c.expected)
        << c.text << " in " << c.current;
  }
  // A root module that is below the current package's dotted name.
  EXPECT_EQ(describe(classify_dependency("pkg.sub.mod", "pkg.sub", {}, {"pkg"})), "pkg.sub|pkg::sub::mod|*");
  // With no root module `pkg`, the same text is split at its first dot, so the owner becomes `pkg`
  // and no longer the dotted current package.
  EXPECT_EQ(describe(classify_dependency("pkg.sub.mod", "pkg.sub", {}, {})), "pkg|sub::mod|*");
}

TEST(PythonImports, StandardLibraryListIsClosed) {
  for (std::string_view name : {"_thread", "abc", "os", "typing", "zlib", "tomllib", "test"}) {
    EXPECT_TRUE(is_stdlib_module(name)) << name;
  }
  // `os.path` fails because whole names are compared; `classify_dependency` cuts at the first dot
  // before asking.
  for (std::string_view name : {"zoneinfo", "OS", "os.path", "", "requests"}) {
    EXPECT_FALSE(is_stdlib_module(name)) << name;
  }
}

}  // namespace
}  // namespace vireloom::scanner::python::imports
