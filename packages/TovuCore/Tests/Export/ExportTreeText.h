#pragma once

#include "TovuCore/Export/ExportDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::testing {

// A short written form of export trees, so that tests compare one line per case:
// text "a", code "x", strong[...], em[...], del[...], mark[...] or mark:red[...], u[...],
// sup[...], sub[...], link<url>[...], wiki "d", img<data:image/png alt width> or img<remote:url ...>,
// embed "name" or embed "name"@entry; blocks h2[...], p[line|line] (p~ when tight), code:lang "body",
// table<left,-,...>[cells|...], quote{...}, callout:kind[title]{...}, ol5{...} ul{...} with items
// li{...} or li:done{...}, card<url|title|description|host|image>, hr.
std::string text(const ExportInlines& inlines);
std::string text(const std::vector<ExportBlock>& blocks);

// What every tree the parser builds must satisfy; each breach is a test failure.
void expectInvariants(const std::vector<ExportBlock>& blocks);

}  // namespace tovu::testing
