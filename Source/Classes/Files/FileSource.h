// One source of file content and file facts, and the query that the file functions hand to
// each source in turn (Core::FileSources keeps the sources in their lookup order).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/WString.h"

namespace Korvelund
{
    class IOSystem;
    class Stream;
}

namespace Korvelund::Core
{
    class FileSources;

    // The path of one lookup: the text as passed and its normalised forms, each made on first
    // use and then kept for the whole lookup. The passed text must outlive the query.
    class FileQuery
    {
    public:
        explicit FileQuery(const WString& path) : path(path) {}
        FileQuery(const FileQuery&) = delete;
        FileQuery& operator=(const FileQuery&) = delete;

        // The text as passed.
        const WString& Path() const { return path; }
        // "\\" read as "/"; the passed text itself when it holds none.
        const WString& Slashed() const;
        // FixPath: slashed, one trailing "/" dropped.
        const WString& Fixed() const;
        // The slashed and the fixed path as the system takes them.
        const std::string& Native() const;
        const std::string& FixedNative() const;
        // RealPath, and the same lower-cased.
        const WString& Real() const;
        const WString& LowerReal() const;
        // CurrentDir, read once for the lookup.
        const WString& Current() const;
        bool IsUrl() const;
        // The extension (ExtractExt) is "lua" or "luac" in any letter case.
        bool IsScript() const;

    private:
        const WString& path;
        mutable const WString* slashed = nullptr;
        mutable const WString* fixed = nullptr;
        mutable const std::string* fixednative = nullptr;
        mutable std::optional<WString> slashedcopy, fixedcopy, real, lowerreal, current;
        mutable std::optional<std::string> native, fixednativecopy;
    };

    // Answers what it holds for a query and nullopt for "not mine", so that the next source
    // is asked; an answer ends the walk, whatever it says. LoadDir appends what the source
    // lists and every source is asked. The defaults answer nothing.
    class FileSource
    {
    public:
        virtual ~FileSource();

        virtual std::optional<int> FileType(const FileQuery& query, bool usepackages);
        virtual std::optional<std::int64_t> FileSize(const FileQuery& query, bool usepackages);
        virtual std::optional<std::int64_t> FileTime(const FileQuery& query, bool usepackages);
        virtual std::optional<std::shared_ptr<Stream>> ReadFile(const FileQuery& query, bool usepackages);
        virtual void LoadDir(const FileQuery& query, bool usepackages, std::vector<WString>& names);
    };

    // The engine's sources. An IO-system list answers with its first hook's non-zero or
    // non-null answer and is passed over while a hook runs on the calling thread; a stream
    // from the first list gets the real path. The web cache answers URLs whole; the disk and
    // the packages (only with the package flag) answer what they hold, the packages also
    // the scripts that the disk leaves to them.
    std::unique_ptr<FileSource> MakeIOSystemSource(std::vector<std::shared_ptr<IOSystem>>& systems, bool first);
    std::unique_ptr<FileSource> MakeWebCacheSource();
    std::unique_ptr<FileSource> MakeDiskSource(FileSources& owner);
    std::unique_ptr<FileSource> MakePackageSource(FileSources& owner);
}
