// The performer: one image at a time, its sidecars after it, then the folders the run emptied.
#include "engine/perform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string_view>

#include "app/file_system.h"
#include "engine/perform_names.h"
#include "engine/trash.h"

namespace sorvelin {

namespace {

constexpr const char* kPartSuffix = ".sorvelin-part";
constexpr size_t kCopyChunk = 1 << 20;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The hidden name a copy is written under; a name too long for it gets a shorter one made from
// its hash, still hidden and with the suffix a later run clears.
std::string PartName(const std::string& name) {
  std::string part = "." + name + kPartSuffix;
  if (part.size() <= NAME_MAX) return part;
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "." + std::string(hex) + kPartSuffix;
}

// Why the file on the disk now is not the one the scan saw; empty when it is. What the record
// does not know (a project read back keeps no identity) is not compared.
std::string Changed(const TDImage& image, const TFileStat& now) {
  if (image.FInode != 0 && (now.Inode != image.FInode || now.Device != image.FDevice))
    return "another file has taken its name since the scan";
  if (image.FFileSize > 0 && now.Size != image.FFileSize) return "its size changed since the scan";
  if (image.FModifyNs != 0 && now.ModifyNs != image.FModifyNs)
    return "it was modified since the scan";
  return {};
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string WithoutDots(std::string ext) {
  while (!ext.empty() && (ext[0] == '.' || ext[0] == '*')) ext.erase(0, 1);
  return ext;
}

// The path up to its last "/", as written ("a/link/.." stays so, for the disk to resolve).
std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A file next to an image: "photo.xmp" (Stem) or "photo.jpg.xmp" (not Stem); Ext as on disk.
struct Sidecar {
  std::string Name;
  std::string Ext;
  bool Stem = true;
};

// The sidecar's name beside a picture called picture.
std::string CompanionName(const std::string& picture, const Sidecar& sidecar) {
  return (sidecar.Stem ? NameStem(picture) : picture) + "." + sidecar.Ext;
}

class Performer final : public IPerformer {
 public:
  Performer(const TPerformOptions& options, IFileSystem& fs) : o_(options), fs_(fs) {
    if (!o_.Destination.empty()) dest_ = NormalPath(o_.Destination);
    for (auto& ext : o_.SidecarExts) ext = WithoutDots(ext);
    o_.SidecarExts.erase(std::remove(o_.SidecarExts.begin(), o_.SidecarExts.end(), std::string()),
                         o_.SidecarExts.end());
    for (const auto& ext : o_.PictureExts)
      if (std::string e = Lower(WithoutDots(ext)); !e.empty()) pictures_.insert(e);
    for (const auto& root : o_.Roots) {
      std::string real;
      if (fs_.RealPath(root, real) == 0) roots_.push_back(real);
    }
  }

  std::vector<TPerformResult> Perform(TDImage& image) override {
    std::vector<TPerformResult> results;
    try {
      Act(image, results);
    } catch (const std::exception& e) {
      results.push_back(Failure(&image, image.FullName(), "", ENOMEM, e.what()));
    } catch (...) {
      results.push_back(Failure(&image, image.FullName(), "", EIO, "unexpected failure"));
    }
    return results;
  }

  std::vector<TPerformResult> Finish() override {
    std::vector<TPerformResult> results;
    try {
      RemoveEmptied(results);
    } catch (...) {
      // What was removed is reported; the rest stays.
    }
    return results;
  }

 private:
  bool Removes() const { return o_.Action != TPerformAction::Copy; }
  const char* Verb() const {
    switch (o_.Action) {
      case TPerformAction::Trash:
        return "move";
      case TPerformAction::Delete:
        return "delete";
      case TPerformAction::Move:
        return "move";
      case TPerformAction::Copy:
        return "copy";
    }
    return "move";
  }
  std::string Describe(const std::string& source, const std::string& target) const {
    if (o_.Action == TPerformAction::Trash) return source + " to the trash";
    if (o_.Action == TPerformAction::Delete || target.empty()) return source;
    return source + " to " + target;
  }

  TPerformResult Failure(TDImage* image, const std::string& source, const std::string& target,
                         int error, const std::string& cause) const {
    TPerformResult r;
    r.Image = image;
    r.Source = source;
    r.Target = target;
    r.Outcome = TPerformOutcome::Failed;
    r.Error = error;
    r.Message = std::string("Could not ") + Verb() + " " + Describe(source, target) + ": " +
                (cause.empty() ? ErrorText(error) : cause);
    return r;
  }
  TPerformResult Done(TDImage* image, const std::string& source, const std::string& target) const {
    TPerformResult r;
    r.Image = image;
    r.Source = source;
    r.Target = target;
    std::string verb = o_.DryRun ? std::string("Would ") + Verb() : std::string();
    if (!o_.DryRun) {
      switch (o_.Action) {
        case TPerformAction::Trash:
        case TPerformAction::Move:
          verb = "Moved";
          break;
        case TPerformAction::Delete:
          verb = "Deleted";
          break;
        case TPerformAction::Copy:
          verb = "Copied";
          break;
      }
    }
    r.Message = verb + " " + Describe(source, target);
    return r;
  }
  static TPerformResult Skip(TDImage* image, const std::string& source, const std::string& why) {
    TPerformResult r;
    r.Image = image;
    r.Source = source;
    r.Outcome = TPerformOutcome::Skipped;
    r.Message = "Skipped " + source + ": " + why;
    return r;
  }

  // Whether a file of this extension (no dot) beside a sidecar is a picture of its own.
  bool IsPicture(const std::string& ext) const {
    const std::string lower = Lower(ext);
    if (!pictures_.empty()) return pictures_.count(lower) != 0;
    for (const auto& sidecar : o_.SidecarExts)
      if (EqualIgnoringCase(sidecar, ext)) return false;
    return true;
  }

  // The kept file this image is, by identity on the disk now; empty when none.
  bool IsKept(TDImage& image, const std::string& source, std::string& why) {
    std::set<std::pair<uint64_t, uint64_t>> own;
    TFileStat st;
    if (fs_.LStat(source, st) == 0) own.insert({st.Device, st.Inode});
    if (fs_.Stat(source, st) == 0) own.insert({st.Device, st.Inode});
    if (image.FGroup) {
      for (TDImage* other : *image.FGroup) {
        if (!other || other == &image || other->FCheckState != 0) continue;
        const std::string path = other->FullName();
        std::pair<uint64_t, uint64_t> id{other->FDevice, other->FInode};
        if (fs_.Stat(path, st) == 0) id = {st.Device, st.Inode};
        if (id.second != 0 && own.count(id)) {
          why = "it is the same file as " + path + ", which is kept";
          return true;
        }
      }
    }
    for (const auto& id : o_.KeptIds)
      if (id.second != 0 && own.count(id)) {
        why = "it is the same file as a kept file";
        return true;
      }
    return false;
  }

  // Where the image's group has unchecked members: one that is still on the disk as the scan
  // saw it and is another file than the image's (for equal files, with the image's bytes). Empty
  // when there is one, or when the group has no unchecked member; else why none will do.
  std::string NoKeptCopy(const TDImage& image, const TFileStat& own) {
    if (!image.FGroup) return {};
    bool any = false;
    std::string why;
    for (const TDImage* other : *image.FGroup) {
      if (!other || other == &image || other->FCheckState != 0) continue;
      any = true;
      const std::string path = other->FullName();
      TFileStat st;
      if (const int error = fs_.Stat(path, st); error != 0) {
        why = path + ": " + ErrorText(error);
        continue;
      }
      if (std::string changed = Changed(*other, st); !changed.empty()) {
        why = path + ": " + changed;
        continue;
      }
      if (st.Device == own.Device && st.Inode == own.Inode) {
        why = path + ": it is the same file";
        continue;
      }
      if (o_.CompareContent) {
        bool equal = false;
        if (const int error = SameBytes(image.FullName(), path, equal); error != 0) {
          why = path + ": " + ErrorText(error);
          continue;
        }
        if (!equal) {
          why = path + ": its content is no longer the same";
          continue;
        }
      }
      return {};
    }
    if (!any) return {};
    return "no unchecked file of its group is left as the scan saw it (" + why + ")";
  }

  // Whether two files hold the same bytes.
  int SameBytes(const std::string& a, const std::string& b, bool& equal) {
    equal = false;
    int fa = -1, fb = -1;
    if (const int error = fs_.OpenRead(a, fa); error != 0) return error;
    if (const int error = fs_.OpenRead(b, fb); error != 0) {
      fs_.Close(fa);
      return error;
    }
    std::vector<char> ba(kCopyChunk), bb(kCopyChunk);
    int error = 0;
    for (;;) {
      size_t got_a = 0, got_b = 0;
      if ((error = fs_.Read(fa, ba.data(), ba.size(), got_a)) != 0) break;
      // Reads may come back short; b is read up to a's length.
      while (got_b < got_a) {
        size_t more = 0;
        if ((error = fs_.Read(fb, bb.data() + got_b, got_a - got_b, more)) != 0 || more == 0) break;
        got_b += more;
      }
      if (error != 0) break;
      if (got_b != got_a || std::memcmp(ba.data(), bb.data(), got_a) != 0) break;
      if (got_a == 0) {
        equal = true;
        break;
      }
    }
    fs_.Close(fa);
    fs_.Close(fb);
    return error;
  }

  // The folder with its links and ".." resolved on the disk, asked once per folder; empty when
  // it cannot be.
  const std::string& Resolved(const std::string& folder) {
    auto [it, inserted] = resolved_.try_emplace(folder);
    if (inserted) {
      std::string real;
      if (fs_.RealPath(folder.empty() ? "." : folder, real) == 0) it->second = std::move(real);
    }
    return it->second;
  }

  // The deepest resolved root that holds a resolved path; empty when none does.
  std::string RootOf(const std::string& path) const {
    std::string root;
    for (const auto& r : roots_)
      if (IsAtOrBelow(path, r) && (root.empty() || r.size() > root.size())) root = r;
    return root;
  }

  // Where a moved or copied image goes: its folder, ending in "/".
  std::string TargetFolder(const TDImage& image) {
    std::string folder = dest_;
    if (o_.KeepFolderStructure) {
      std::string source = Resolved(image.FFolder);
      if (source.empty()) source = NormalPath(image.FFolder.empty() ? "." : image.FFolder);
      std::string below = source;
      if (const std::string root = RootOf(source); !root.empty())
        below = source.substr(root == "/" ? 0 : root.size());
      for (const auto& part : SafeComponents(below)) folder += (folder == "/" ? "" : "/") + part;
    }
    return folder == "/" ? folder : folder + "/";
  }

  void Act(TDImage& image, std::vector<TPerformResult>& results) {
    const std::string source = image.FullName();
    TFileStat st;
    if (const int error = fs_.LStat(source, st); error != 0) {
      results.push_back(Failure(&image, source, "", error, ""));
      return;
    }
    std::string why;
    if (IsKept(image, source, why)) {
      results.push_back(Skip(&image, source, why));
      return;
    }
    // The file is looked at again now: the scan may be hours old, and another run may have
    // acted on the group meanwhile.
    TFileStat now;
    if (const int error = fs_.Stat(source, now); error != 0) {
      results.push_back(
          Skip(&image, source, "it is no longer the file the scan saw (" + ErrorText(error) + ")"));
      return;
    }
    if (std::string changed = Changed(image, now); !changed.empty()) {
      results.push_back(Skip(&image, source, changed));
      return;
    }
    if (Removes()) {
      if (why = NoKeptCopy(image, now); !why.empty()) {
        results.push_back(Skip(&image, source, why));
        return;
      }
    }
    const std::vector<Sidecar> sidecars = SidecarsOf(image);
    std::string final_name = image.FName;

    if (o_.Action == TPerformAction::Move || o_.Action == TPerformAction::Copy) {
      // Without an absolute destination the targets would be read against "/" or the working
      // folder; nothing is moved on such a guess.
      if (dest_.empty() || dest_[0] != '/') {
        results.push_back(
            Failure(&image, source, "", EINVAL,
                    "the destination folder \"" + o_.Destination + "\" is not an absolute folder"));
        return;
      }
      const std::string target_folder = TargetFolder(image);
      const std::string wanted = target_folder + image.FName;
      TFileStat there;
      if (NormalPath(wanted) == NormalPath(source) ||
          (fs_.Stat(wanted, there) == 0 && there.Device == st.Device && there.Inode == st.Inode)) {
        results.push_back(Skip(&image, source, "its destination is the file itself"));
        return;
      }
      std::string target;
      TPerformResult r = Place(&image, source, target_folder, image.FName, target, sidecars);
      const bool ok = r.Outcome == TPerformOutcome::Done;
      results.push_back(std::move(r));
      if (!ok) return;
      final_name = target.substr(target_folder.size());
      for (const auto& sidecar : sidecars) {
        const std::string name = CompanionName(final_name, sidecar);
        std::string ignored;
        results.push_back(
            Place(&image, image.FFolder + sidecar.Name, target_folder, name, ignored));
      }
      return;
    }

    TPerformResult r = Remove(&image, source);
    const bool ok = r.Outcome == TPerformOutcome::Done;
    results.push_back(std::move(r));
    if (!ok) return;
    for (const auto& sidecar : sidecars)
      results.push_back(Remove(&image, image.FFolder + sidecar.Name));
  }

  // Trash or delete one file.
  TPerformResult Remove(TDImage* image, const std::string& source) {
    if (o_.DryRun) return Done(image, source, "");
    if (o_.Action == TPerformAction::Delete) {
      if (const int error = fs_.Unlink(source); error != 0)
        return Failure(image, source, "", error, "");
      Emptied(source);
      return Done(image, source, "");
    }
    const TTrashOutcome trashed = MoveToTrash(fs_, source);
    if (trashed.Error != 0) return Failure(image, source, "", trashed.Error, trashed.Cause);
    Emptied(source);
    return Done(image, source, trashed.Target);
  }

  // The source's folder, resolved on the disk: only a folder a file of this run left is ever
  // looked at for removal, whatever links or ".." its path went through.
  void Emptied(const std::string& source) {
    if (!o_.DeleteEmptyFolders) return;
    if (const std::string& folder = Resolved(ParentOf(source)); !folder.empty())
      emptied_.insert(folder);
  }

  // Whether name, and the names its sidecars would take beside it, are free in folder.
  bool Free(const std::string& folder, const std::string& name,
            const std::vector<Sidecar>& companions) {
    TFileStat st;
    if (fs_.LStat(folder + name, st) == 0 || reserved_.count(folder + name)) return false;
    for (const auto& sidecar : companions) {
      const std::string path = folder + CompanionName(name, sidecar);
      if (fs_.LStat(path, st) == 0 || reserved_.count(path)) return false;
    }
    return true;
  }

  // Moves or copies source into folder under name, or the first free "name (N)"; a number is
  // taken only where the companions' names are free too, so that they follow under the name the
  // file gets.
  TPerformResult Place(TDImage* image, const std::string& source, const std::string& folder,
                       const std::string& name, std::string& target,
                       const std::vector<Sidecar>& companions = {}) {
    const std::string wanted = folder + name;
    if (o_.DryRun) {
      target = FreeName(folder, name, companions);
      reserved_.insert(target);
      const std::string taken = target.substr(folder.size());
      for (const auto& sidecar : companions)
        reserved_.insert(folder + CompanionName(taken, sidecar));
      return Done(image, source, target);
    }
    if (const int error = PrepareFolder(folder); error != 0)
      return Failure(image, source, wanted, error, "");
    TFileStat st;
    if (const int error = fs_.LStat(source, st); error != 0)
      return Failure(image, source, wanted, error, "");

    if (o_.Action == TPerformAction::Move) {
      int error = 0;
      for (int number = 1; number <= kMaxNameNumber; ++number) {
        target = folder + NumberedName(name, number);
        if (!Free(folder, NumberedName(name, number), companions)) continue;
        error = fs_.RenameNoReplace(source, target);
        if (error == 0) {
          Emptied(source);
          return Done(image, source, target);
        }
        if (error != EEXIST) break;
      }
      if (error != EXDEV) return Failure(image, source, wanted, error ? error : EEXIST, "");
      // Another file system: only a regular file is copied; a link would become its target.
      if (!st.IsRegular()) return Failure(image, source, wanted, EXDEV, "");
      // A copy of a file that cannot be removed afterwards would leave two.
      if (const int error = fs_.CanRemove(source); error != 0)
        return Failure(
            image, source, wanted, error,
            "it cannot be removed from its folder (" + ErrorText(error) + "), so no copy was made");
    } else if (st.IsLink()) {
      if (const int error = fs_.Stat(source, st); error != 0)
        return Failure(image, source, wanted, error, "");
    }

    if (const int error = CopyThenRename(source, st, folder, name, target, companions); error != 0)
      return Failure(image, source, target.empty() ? wanted : target, error, "");
    if (o_.Action == TPerformAction::Move) {
      if (const int error = fs_.Unlink(source); error != 0)
        return Failure(
            image, source, target, error,
            "it was copied there, but the original cannot be removed: " + ErrorText(error));
      Emptied(source);
    }
    return Done(image, source, target);
  }

  // The copy is written under a hidden temporary name, flushed and checked, and only then given
  // its name by a rename that replaces nothing; a failure removes the temporary.
  int CopyThenRename(const std::string& source, const TFileStat& st, const std::string& folder,
                     const std::string& name, std::string& target,
                     const std::vector<Sidecar>& companions) {
    target.clear();
    const std::string part = folder + PartName(name);
    if (int error = CopyFile(source, st, part); error != 0) {
      fs_.Unlink(part);
      return error;
    }
    int error = EEXIST;
    for (int number = 1; number <= kMaxNameNumber && error == EEXIST; ++number) {
      const std::string candidate = folder + NumberedName(name, number);
      if (!Free(folder, NumberedName(name, number), companions)) continue;
      error = fs_.RenameNoReplace(part, candidate);
      if (error == 0) target = candidate;
    }
    if (error != 0) {
      fs_.Unlink(part);
      return error;
    }
    return fs_.SyncDir(folder == "/" ? folder : folder.substr(0, folder.size() - 1));
  }

  int CopyFile(const std::string& source, const TFileStat& st, const std::string& part) {
    int in = -1, out = -1;
    if (const int error = fs_.OpenRead(source, in); error != 0) return error;
    int error = fs_.CreateExclusive(part, st.Mode & 0777, out);
    if (error == EEXIST) {
      // Left by a run that was killed; it is nobody's file.
      fs_.Unlink(part);
      error = fs_.CreateExclusive(part, st.Mode & 0777, out);
    }
    if (error != 0) {
      fs_.Close(in);
      return error;
    }
    std::vector<char> buffer(kCopyChunk);
    int64_t copied = 0;
    for (;;) {
      size_t got = 0;
      if ((error = fs_.Read(in, buffer.data(), buffer.size(), got)) != 0 || got == 0) break;
      if ((error = fs_.Write(out, buffer.data(), got)) != 0) break;
      copied += static_cast<int64_t>(got);
    }
    // A move takes the file's extended attributes and owner along; a copy is the user's own.
    if (error == 0 && o_.Action == TPerformAction::Move) error = fs_.CopyAttributes(in, out);
    fs_.Close(in);
    if (error == 0) {
      fs_.SetTimes(out, st.AccessNs, st.ModifyNs);
      error = fs_.SyncFile(out);
    }
    const int close_error = fs_.Close(out);
    if (error == 0) error = close_error;
    if (error != 0) return error;
    // A source that changed while it was read is not taken for copied.
    TFileStat written;
    if ((error = fs_.LStat(part, written)) != 0) return error;
    return copied == st.Size && written.Size == st.Size ? 0 : EIO;
  }

  // The target folder exists, and a killed run's temporaries in it are gone.
  int PrepareFolder(const std::string& folder) {
    if (prepared_.count(folder)) return 0;
    if (const int error = fs_.MakeDirs(folder); error != 0) return error;
    std::vector<std::string> names;
    if (fs_.ListDir(folder, names) == 0) {
      const std::string suffix = kPartSuffix;
      for (const auto& n : names)
        if (n.size() > suffix.size() + 1 && n[0] == '.' &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
          fs_.Unlink(folder + n);
    }
    prepared_.insert(folder);
    return 0;
  }

  // The name a dry run reports: free now and not handed out earlier in the run.
  std::string FreeName(const std::string& folder, const std::string& name,
                       const std::vector<Sidecar>& companions) {
    for (int number = 1; number <= kMaxNameNumber; ++number)
      if (Free(folder, NumberedName(name, number), companions))
        return folder + NumberedName(name, number);
    return folder + name;
  }

  std::vector<Sidecar> SidecarsOf(const TDImage& image) {
    std::vector<Sidecar> found;
    if (!o_.Sidecars || o_.SidecarExts.empty()) return found;
    auto it = listings_.find(image.FFolder);
    if (it == listings_.end()) {
      std::vector<std::string> names;
      fs_.ListDir(image.FFolder.empty() ? "." : image.FFolder, names);
      std::sort(names.begin(), names.end());
      it = listings_.emplace(image.FFolder, std::move(names)).first;
    }
    const std::vector<std::string>& names = it->second;
    const std::string stem = NameStem(image.FName) + ".";
    const std::string whole = image.FName + ".";
    // A "base.xmp" beside another picture of the same base name (a RAW and its JPEG) belongs to
    // both: it stays where the other one keeps it; a copy may still take it along.
    bool stem_shared = false;
    if (o_.Action != TPerformAction::Copy)
      for (auto n = std::lower_bound(names.begin(), names.end(), stem);
           n != names.end() && n->compare(0, stem.size(), stem) == 0; ++n) {
        const std::string ext = n->substr(stem.size());
        if (*n == image.FName || ext.empty() || ext.find('.') != std::string::npos) continue;
        if (IsPicture(ext)) stem_shared = true;
      }
    for (auto n = std::lower_bound(names.begin(), names.end(), stem);
         n != names.end() && n->compare(0, stem.size(), stem) == 0; ++n) {
      if (*n == image.FName || taken_.count(image.FFolder + *n)) continue;
      for (const auto& ext : o_.SidecarExts) {
        Sidecar sidecar;
        if (EqualIgnoringCase(n->substr(stem.size()), ext)) {
          if (stem_shared) break;
          sidecar = {*n, n->substr(stem.size()), true};
        } else if (n->compare(0, whole.size(), whole) == 0 &&
                   EqualIgnoringCase(n->substr(whole.size()), ext)) {
          sidecar = {*n, n->substr(whole.size()), false};
        } else {
          continue;
        }
        taken_.insert(image.FFolder + *n);
        found.push_back(sidecar);
        break;
      }
    }
    return found;
  }

  void RemoveEmptied(std::vector<TPerformResult>& results) {
    if (!o_.DeleteEmptyFolders || o_.DryRun || !Removes()) return;
    std::set<std::string> spared{"/"};
    for (const auto& root : o_.Roots) spared.insert(NormalPath(root));
    for (const auto& root : roots_) spared.insert(root);
    std::string real;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
      spared.insert(NormalPath(home));
      if (fs_.RealPath(home, real) == 0) spared.insert(real);
    }
    std::string real_dest;
    if (!dest_.empty()) {
      spared.insert(dest_);
      if (fs_.RealPath(dest_, real_dest) == 0) spared.insert(real_dest);
    }
    std::vector<std::string> folders(emptied_.begin(), emptied_.end());
    // Deepest first, so that a parent is looked at after its emptied children.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
      const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
      return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
    });
    std::set<std::string> removed;
    for (const auto& folder : folders) {
      // Climbing stays below the scan root that holds the folder; a folder outside every root
      // is removed alone.
      const std::string root = RootOf(folder);
      for (std::string current = folder;;) {
        if (spared.count(current) || removed.count(current)) break;
        if (!dest_.empty() && IsAtOrBelow(dest_, current)) break;
        if (!real_dest.empty() && IsAtOrBelow(real_dest, current)) break;
        std::vector<std::string> names;
        if (fs_.ListDir(current, names) != 0 || !names.empty()) break;
        if (const int error = fs_.RemoveDir(current); error != 0) {
          if (error != ENOTEMPTY && error != EEXIST && error != ENOENT) {
            TPerformResult r;
            r.Source = current + "/";
            r.Outcome = TPerformOutcome::Failed;
            r.Error = error;
            r.Message = "Could not remove the empty folder " + current + "/: " + ErrorText(error);
            results.push_back(std::move(r));
          }
          break;
        }
        removed.insert(current);
        TPerformResult r;
        r.Source = current + "/";
        r.Message = "Removed the empty folder " + current + "/";
        results.push_back(std::move(r));
        if (root.empty()) break;
        current = ParentOf(current);
        if (!IsAtOrBelow(current, root)) break;
      }
    }
  }

  TPerformOptions o_;
  IFileSystem& fs_;
  std::string dest_;
  std::set<std::string> prepared_;  // target folders made and swept
  std::set<std::string> emptied_;   // source folders a file left
  std::set<std::string> reserved_;  // targets a dry run handed out
  std::set<std::string> taken_;     // sidecars already claimed by an image
  std::map<std::string, std::vector<std::string>> listings_;  // source folders, sorted
  std::map<std::string, std::string> resolved_;               // folders as written, resolved
  std::vector<std::string> roots_;                            // the roots, resolved
  std::set<std::string> pictures_;                            // picture extensions, lower case
};

}  // namespace

std::unique_ptr<IPerformer> MakePerformer(const TPerformOptions& options, IFileSystem* fs) {
  return std::make_unique<Performer>(options, fs ? *fs : RealFileSystem());
}

}  // namespace sorvelin
