/*
 * Carries out changes on disk by cleaning a path, converting it to native form and passing it to
 * the platform layer. Some functions use FixPath, which leaves relative paths relative, and others
 * RealPath. Copying and deleting trees recurse over LoadDir listings and build on the single-file
 * functions here. They stop at the first failure and return false, without undoing what was
 * already done. CopyFile raises a runtime error when source and destination are the same file.
 */
#include "Files/FileOperations.h"

#include <vector>

#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/Web.h"
#include "Platform/FileSystem.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        std::string Native(const WString& path) { return ToNativePath(FixPath(path)); }

        // The false argument asks about the link itself; otherwise the answer would describe its
        // target and never be a link.
        bool IsLink(const WString& path)
        {
            auto st = Platform::StatPath(Native(path), false);
            return st && st->kind == Platform::PathKind::Link;
        }

        // Adds a separator only where one is lacking: "a" and "a/" joined with "b" both give
        // "a/b".
        WString Join(const WString& folder, const WString& name)
        {
            if (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) return folder + name;
            return folder + u"/" + name;
        }

        // The root is the real path of the topmost destination, handed down unchanged. Copying
        // "/a" to "/a/b" therefore skips "/a/b" when the walk meets it, instead of copying the
        // copy into itself without end.
        bool CopyTree(const WString& source, const WString& destination, bool recursive, const WString& root)
        {
            WString a = RealPath(source);
            WString b = RealPath(destination);
            if (a.empty() || b.empty()) return false;
            // Only the last folder is created here, so the destination's parent must already
            // exist.
            if (FileType(b, true) != 2 && !CreateDir(b)) return false;
            for (auto& e : LoadDir(source, false))
            {
                WString from = Join(a, e);
                WString to = Join(b, e);
                int kind = FileType(from, false);
                if (kind == 1)
                {
                    if (!CopyFile(from, to)) return false;
                }
                else if (kind == 2 && recursive)
                {
                    // Neither a link to a folder nor the copy being made is descended into.
                    if (IsLink(from) || from == root) continue;
                    // The result can be ignored because the nested call tests for the folder again
                    // and returns false if it is still missing.
                    if (FileType(to, false) != 2) CreateDir(to);
                    if (!CopyTree(from, to, true, root)) return false;
                }
            }
            return true;
        }
    }

    bool CreateDir(const WString& path, bool recursive)
    {
        // An existing folder counts as success, including one found in a loaded package.
        if (FileType(path, true) == 2) return true;
        WString p = FixPath(path);
        if (p.empty()) return false;
        if (!recursive) return Platform::CreateFolder(ToNativePath(p));
        WString sofar;
        std::size_t start = 0;
        bool first = true;
        // Grows the path one part at a time: "a/b/c" tries "a", then "a/b", then "a/b/c". For "/x"
        // the first part is empty, which puts the leading "/" into the second.
        while (start <= p.size())
        {
            std::size_t slash = p.find(u'/', start);
            if (slash == std::u16string::npos) slash = p.size();
            WString part = p.substr(start, slash - start);
            if (!first) sofar += u"/";
            sofar += part;
            first = false;
            // Must move on before the skip below, or an empty part would be looked at for ever.
            start = slash + 1;
            // The root, doubled separators and "." name nothing to create.
            if (part.empty() || part == u".") continue;
            if (FileType(sofar, true) != 2 && !Platform::CreateFolder(ToNativePath(sofar))) return false;
        }
        return true;
    }

    bool DeleteDir(const WString& path, bool recursive)
    {
        // A link to a folder is never descended into, not even as the folder asked for.
        if (recursive && !IsLink(path))
        {
            // Packages are included in the listing, so an entry that exists only in a package is
            // met here and reported below rather than passed over in silence.
            for (auto& e : LoadDir(path, true))
            {
                WString full = path + u"/" + e;
                bool ok;
                // Tested before the type, since a link to a folder could read as a folder and the
                // recursion would then delete what it points to.
                if (IsLink(full))
                    ok = DeleteFile(full);
                else
                {
                    int kind = FileType(full, true);
                    if (kind == 1)
                        ok = DeleteFile(full);
                    else if (kind == 2)
                        ok = DeleteDir(full, true);
                    else
                        continue;
                    // Type 0 without packages means that nothing is on disk under this name, so
                    // the entry can only come from elsewhere.
                    if (!ok && FileType(full, false) == 0)
                        Print(u"Error: DeleteDir cannot delete \"" + full +
                              u"\": it is an entry of a loaded package (close the package first)");
                }
                if (!ok) return false;
            }
        }
        WString p = FixPath(path);
        if (p.empty()) return false;
        return Platform::RemoveFolder(ToNativePath(p));
    }

    String DeleteDirFailure(const WString& path)
    {
        // Asked without packages first; case 0 then asks again with them to tell a package's
        // folder from a missing one.
        switch (FileType(path, false))
        {
        case 0:
            if (FileType(path, true) == 2) return "it is a folder of a loaded package (close the package first)";
            return "there is no such folder";
        case 1: return "it is a file";
        default: break;
        }
        // Disk contents are checked before package contents, so the second listing is non-empty
        // only because of a package.
        if (!LoadDir(path, false).empty()) return "the folder is not empty (delete what it holds first)";
        if (!LoadDir(path, true).empty()) return "the folder holds entries of a loaded package (close the package first)";
        std::string text = Platform::LastErrorText();
        return text.empty() ? String("the system refused") : String(text);
    }

    bool DeleteFile(const WString& path)
    {
        WString real = RealPath(path);
        if (real.empty() || IsUrl(real)) return false;
        return Platform::RemoveFile(ToNativePath(real));
    }

    bool RenameFile(const WString& from, const WString& to)
    {
        WString a = RealPath(from);
        WString b = RealPath(to);
        if (a.empty() || b.empty() || IsUrl(a) || IsUrl(b)) return false;
        return Platform::RenameNoReplace(ToNativePath(a), ToNativePath(b));
    }

    bool RenamePath(const WString& from, const WString& to)
    {
        WString a = FixPath(from);
        WString b = FixPath(to);
        if (a.empty() || b.empty()) return false;
        return Platform::RenameNoReplace(ToNativePath(a), ToNativePath(b));
    }

    bool CopyFile(const WString& source, const WString& destination)
    {
        if (IsUrl(source))
        {
            if (IsUrl(destination)) return false;
            return DownloadFile(source, destination);
        }
        WString realsource = RealPath(source);
        // Catches equal paths even when no such file exists; the device and inode test below needs
        // both to be on disk.
        if (realsource == RealPath(destination)) RuntimeError("CopyFile source and destination are the same.");
        WString s = FixPath(source);
        WString d = FixPath(destination);
        // Another spelling of the same file (a link, a hard link): writing would empty the source.
        auto from = Platform::StatPath(ToNativePath(s));
        auto to = Platform::StatPath(ToNativePath(d));
        if (from && to && from->device == to->device && from->inode == to->inode)
            RuntimeError("CopyFile source and destination are the same.");
        // Stays -1 when the source has no disk entry to take a mode from, and the permission step
        // at the end is then skipped.
        long long mode = from ? static_cast<long long>(from->mode) : -1;

        auto in = ReadFile(s, false);
        if (!in)
        {
            Print(WString(u"Error: Failed to read file \"") + s + u"\".");
            return false;
        }
        auto out = WriteFile(d);
        if (!out)
        {
            Print(WString(u"Error: Failed to write file \"") + d + u"\".");
            return false;
        }
        char buffer[1024];
        // Counts the bytes still to copy. A size of 2500 goes in steps of 1024, 1024 and 452, and
        // the last one ends the loop because it equals what is left. An empty file makes one pass
        // with 0 bytes.
        std::uint64_t n = in->GetSize();
        for (;;)
        {
            std::uint64_t k = n < sizeof buffer ? n : sizeof buffer;
            std::uint64_t got = in->Read(buffer, k);
            // A short read or write is a failed copy, not a shorter one.
            if (got != k || !out->TryWrite(buffer, k))
            {
                out->TryClose();
                if (got != k)
                    Print(WString(u"Error: Failed to read file \"") + s + u"\".");
                else
                    Print(WString(u"Error: Failed to write file \"") + d + u"\".");
                return false;
            }
            if (k == n) break;
            n -= k;
        }
        // Closing can fail too, so the copy counts as done only after it succeeds.
        if (!out->TryClose())
        {
            Print(WString(u"Error: Failed to write file \"") + d + u"\".");
            return false;
        }
        // The result is not checked: a copy whose mode could not be set still returns true.
        if (mode >= 0) Platform::SetPermissions(ToNativePath(d), static_cast<unsigned>(mode));
        return true;
    }

    bool CopyDir(const WString& source, const WString& destination, bool recursive)
    {
        // The destination is resolved once, up front, to serve as the folder the walk must not
        // enter.
        return CopyTree(source, destination, recursive, RealPath(destination));
    }

    bool FileHidden(const WString& path)
    {
        auto hidden = Platform::IsHidden(ToNativePath(path));
        // A failed query counts as hidden.
        return !hidden || *hidden;
    }

    bool HideFile(const WString& path)
    {
        auto hidden = Platform::IsHidden(ToNativePath(path));
        // Returns true for a failed query as well, in line with FileHidden; ShowFile returns false
        // there.
        if (!hidden || *hidden) return true;
        return Platform::SetHidden(ToNativePath(path), true);
    }

    bool ShowFile(const WString& path)
    {
        auto hidden = Platform::IsHidden(ToNativePath(path));
        if (!hidden) return false;
        if (!*hidden) return true;
        return Platform::SetHidden(ToNativePath(path), false);
    }

    bool SetFileTime(const WString& path, std::int64_t time)
    {
        // A path that cannot be queried is refused before any attempt to set its time.
        if (!Platform::StatPath(ToNativePath(path))) return false;
        return Platform::SetModificationTime(ToNativePath(path), time);
    }

    int GetFileMode(const WString& path)
    {
        auto st = Platform::StatPath(Native(path));
        return st ? static_cast<int>(st->mode) : -1;
    }

    bool SetFileMode(const WString& path, int mode)
    {
        return Platform::SetPermissions(Native(path), static_cast<unsigned>(mode));
    }

}
