#pragma once

#include <filesystem>
#include <functional>

// The move step of renames and relocations of notes, folders and agent files. A rename that only
// changes letter case in one folder goes through a hidden temporary sibling, which a file system
// that ignores case needs, and is put back when its second step fails.
namespace tovu::VaultMove {

// Moves an item; throws when the destination is taken or the move fails otherwise.
using Mover = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Both in one folder (compared exactly) with names that differ, but only in letter case.
bool isCaseOnly(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` with `mover`, never replacing what is at `to`; the mover's error is thrown.
void move(const std::filesystem::path& from, const std::filesystem::path& to, const Mover& mover = {});

}  // namespace tovu::VaultMove
