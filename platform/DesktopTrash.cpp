#include "DesktopTrash.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String errorText (int error) { return std::strerror (error); }

    bool lstatOf (const juce::File& f, struct stat& info)
    {
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    // The device of the nearest folder of the path that exists.
    bool deviceOfNearestExisting (juce::File f, dev_t& device)
    {
        for (;;)
        {
            struct stat info {};
            if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
            {
                device = info.st_dev;
                return true;
            }

            const auto parent = f.getParentDirectory();
            if (parent == f)
                return false;
            f = parent;
        }
    }

    // Makes the folder and any missing folders above it, private to us as
    // the trash rules ask.
    juce::Result makeFolders (const juce::File& folder)
    {
        struct stat info {};
        if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
            return S_ISDIR (info.st_mode) ? juce::Result::ok()
                                          : juce::Result::fail (folder.getFullPathName() + ": " + errorText (ENOTDIR));

        const auto parent = folder.getParentDirectory();
        if (parent != folder)
            if (auto made = makeFolders (parent); made.failed())
                return made;

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return juce::Result::fail (folder.getFullPathName() + ": " + errorText (errno));

        return juce::Result::ok();
    }

    // The top folder of the file system the path lies on.
    juce::File topOfVolume (const juce::File& path, dev_t device)
    {
        auto top = path;
        for (;;)
        {
            const auto parent = top.getParentDirectory();
            struct stat info {};
            if (parent == top || ::stat (parent.getFullPathName().toRawUTF8(), &info) != 0 || info.st_dev != device)
                return top;
            top = parent;
        }
    }

    // The volume's trash for us, when one can be used: an administrator's
    // ".Trash" (a real folder with the sticky bit) with our own folder in
    // it, else our ".Trash-<uid>".
    juce::File volumeTrash (const juce::File& top)
    {
        const auto uid = juce::String ((juce::int64) ::getuid());
        struct stat info {};

        const auto shared = top.getChildFile (".Trash");
        if (lstatOf (shared, info) && S_ISDIR (info.st_mode) && (info.st_mode & S_ISVTX) != 0)
        {
            const auto ours = shared.getChildFile (uid);
            if (makeFolders (ours).wasOk() && lstatOf (ours, info) && S_ISDIR (info.st_mode) && info.st_uid == ::getuid())
                return ours;
        }

        const auto own = top.getChildFile (".Trash-" + uid);
        if (! lstatOf (own, info))
            ::mkdir (own.getFullPathName().toRawUTF8(), 0700);

        if (lstatOf (own, info) && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
             && ::access (own.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0)
            return own;

        return {};
    }

    juce::String escapePath (const juce::String& path)
    {
        juce::String escaped;
        const auto* bytes = path.toRawUTF8();

        for (size_t i = 0; bytes[i] != 0; ++i)
        {
            const auto c = (unsigned char) bytes[i];
            if (std::isalnum (c) != 0 || std::strchr ("/-_.!~*'()", c) != nullptr)
                escaped << (char) c;
            else
                escaped << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return escaped;
    }

    // Puts the file into the trash folder under a free name: the record is
    // made first, exclusively, so that two trashings never take one name.
    juce::Result moveInto (const juce::File& trash, const juce::File& file, const juce::String& recordedPath,
                           bool copyAcross, juce::File* trashedFile)
    {
        const auto files = trash.getChildFile ("files");
        const auto infos = trash.getChildFile ("info");

        for (const auto& folder : { files, infos })
            if (auto made = makeFolders (folder); made.failed())
                return made;

        const auto record = DesktopTrash::makeTrashInfo (recordedPath, juce::Time::getCurrentTime());
        const auto stem = file.getFileNameWithoutExtension();
        const auto extension = file.getFileExtension();

        for (int n = 1; n < 10000; ++n)
        {
            const auto name = n == 1 ? file.getFileName() : stem + "." + juce::String (n) + extension;
            const auto info = infos.getChildFile (name + ".trashinfo");
            const auto target = files.getChildFile (name);

            const auto fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return juce::Result::fail (info.getFullPathName() + ": " + errorText (errno));
            }

            struct stat existing {};
            if (lstatOf (target, existing))
            {
                ::close (fd);
                ::unlink (info.getFullPathName().toRawUTF8());
                continue;
            }

            const auto* text = record.toRawUTF8();
            const auto length = std::strlen (text);
            const auto written = ::write (fd, text, length);
            const auto closed = ::close (fd);

            auto moved = juce::Result::ok();
            if (written != (ssize_t) length || closed != 0)
                moved = juce::Result::fail (info.getFullPathName() + ": " + errorText (errno));
            else if (! copyAcross)
            {
                if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                    moved = juce::Result::fail (file.getFullPathName() + ": " + errorText (errno));
            }
            else
            {
                const auto copied = file.isDirectory() ? file.copyDirectoryTo (target) : file.copyFileTo (target);
                if (! copied || ! file.deleteRecursively())
                {
                    target.deleteRecursively();
                    moved = juce::Result::fail (file.getFullPathName() + ": could not be copied into the trash and removed");
                }
            }

            if (moved.failed())
            {
                ::unlink (info.getFullPathName().toRawUTF8());
                return moved;
            }

            if (trashedFile != nullptr)
                *trashedFile = target;
            return juce::Result::ok();
        }

        return juce::Result::fail ("No free name in " + files.getFullPathName());
    }
}

juce::File DesktopTrash::getHomeTrashFolder()
{
    const juce::String dataHome (std::getenv ("XDG_DATA_HOME"));
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    return juce::File (juce::String (std::getenv ("HOME"))).getChildFile (".local/share/Trash");
}

juce::String DesktopTrash::makeTrashInfo (const juce::String& originalPath, juce::Time deletionTime)
{
    return "[Trash Info]\nPath=" + escapePath (originalPath)
         + "\nDeletionDate=" + deletionTime.formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
}

juce::Result DesktopTrash::moveToTrash (const juce::File& file, juce::File* trashedFile)
{
    struct stat info {};
    if (! lstatOf (file, info))
        return juce::Result::fail (file.getFullPathName() + ": " + errorText (errno));

    const auto homeTrash = getHomeTrashFolder();
    if (! juce::File::isAbsolutePath (homeTrash.getFullPathName()))
        return juce::Result::fail ("There is no home folder for the trash");

    dev_t homeDevice {};
    if (deviceOfNearestExisting (homeTrash, homeDevice) && homeDevice == info.st_dev)
        return moveInto (homeTrash, file, file.getFullPathName(), false, trashedFile);

    const auto top = topOfVolume (file.getParentDirectory(), info.st_dev);
    if (const auto trash = volumeTrash (top); trash != juce::File())
    {
        const auto relative = file.getRelativePathFrom (top);
        if (moveInto (trash, file, relative, false, trashedFile).wasOk())
            return juce::Result::ok();
    }

    return moveInto (homeTrash, file, file.getFullPathName(), true, trashedFile);
}
