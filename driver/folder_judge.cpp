// The judgement of which programs work in the working folder, in any of its spellings.

#include "driver/folder_judge.h"

#include "base/text_view.h"
#include "base/utf8.h"

namespace {

using View = std::wstring_view;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// What may follow a folder's path on a command line where the path ends:
// its end, a separator, a closing quote, or what separates arguments.
bool EndsAPath(wchar_t c) {
  return c == L'\\' || c == L'"' || c == L'\'' || c == L' ' || c == L'\t' || c == L',' || c == L';';
}

// Backslashes for forward slashes, and the letters folded: the form every
// text is compared in.
void Prepare(CaseFolding& folding, WideText& text) {
  wchar_t* at = text.buffer();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (at[i] == L'/') at[i] = L'\\';
  }
  folding.FoldCase(text);
}

// `path` in the form it is compared in: prepared, without the "\\?\" that
// marks a path Windows takes as it is ("\\?\UNC\" standing for a network
// path's "\\"), and without separators at its end.
bool Comparable(CaseFolding& folding, View path, WideText& out) {
  if (!out.Assign(path)) return false;
  Prepare(folding, out);
  constexpr View kVerbatim = L"\\\\?\\", kVerbatimNetwork = L"\\\\?\\UNC\\";
  View rest = out.view();
  WideText stripped;
  if (rest.starts_with(kVerbatimNetwork)) {
    rest.remove_prefix(kVerbatimNetwork.size());
    if (!stripped.Assign(L"\\\\") || !stripped.Append(rest) || !out.Assign(stripped.view())) return false;
  } else if (rest.starts_with(kVerbatim)) {
    rest.remove_prefix(kVerbatim.size());
    if (!stripped.Assign(rest) || !out.Assign(stripped.view())) return false;
  }
  while (out.size() > 1 && IsSeparator(out.back())) out.Resize(out.size() - 1);
  return true;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// `line` with every run of percent-encoded bytes that is UTF-8 decoded, as a
// file: URL carries a path. False when there is nothing to decode.
bool PercentDecoded(View line, WideText& out) {
  bool decoded = false;
  if (!out.Resize(0)) return false;
  for (std::size_t at = 0; at < line.size();) {
    char bytes[64];
    std::size_t count = 0, end = at;
    while (count < sizeof(bytes) && end + 2 < line.size() && line[end] == L'%' && HexValue(line[end + 1]) >= 0 &&
           HexValue(line[end + 2]) >= 0) {
      bytes[count++] = static_cast<char>(HexValue(line[end + 1]) << 4 | HexValue(line[end + 2]));
      end += 3;
    }
    if (count > 0 && AppendUtf8({bytes, count}, out)) {
      decoded = true;
      at = end;
      continue;
    }
    if (!out.Append(Head(From(line, at), 1))) return false;
    ++at;
  }
  return decoded;
}

// `path` (prepared) with "." and ".." taken out as Windows takes them out,
// and no empty component; false when it is no full path (a drive and a
// separator, or a network path).
bool Normalised(View path, WideText& out) {
  std::size_t root;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
    root = 2;
  } else if (path.starts_with(L"\\\\")) {
    // "\\server\share": the share is part of the root.
    const std::size_t server_end = path.find(L'\\', 2);
    if (server_end == View::npos) return false;
    root = path.find(L'\\', server_end + 1);
    if (root == View::npos) root = path.size();
  } else {
    return false;
  }
  if (!out.Assign(Head(path, root))) return false;
  for (std::size_t at = root; at < path.size();) {
    const std::size_t next = path.find(L'\\', at + 1);
    const View component = Head(From(path, at + 1), (next == View::npos ? path.size() : next) - at - 1);
    at = next == View::npos ? path.size() : next;
    if (component.empty() || component == L".") continue;
    if (component == L"..") {
      const std::size_t last = out.view().rfind(L'\\');
      if (last != View::npos && last >= root) out.Resize(last);
      continue;
    }
    if (!out.Append(L"\\") || !out.Append(component)) return false;
  }
  return true;
}

// The arguments of a command line as Windows programs split it: at spaces
// and tabs outside double quotes, the quotes taken out.
template <typename Visit>
void ForEachArgument(View line, Visit visit) {
  WideText argument;
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    if (at == line.size()) break;
    argument.Resize(0);
    bool quoted = false;
    for (; at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')); ++at) {
      if (line[at] == L'"') quoted = !quoted;
      else argument.Append(Head(From(line, at), 1));
    }
    visit(argument.view());
  }
}

}  // namespace

FolderJudge::FolderJudge(const FolderForms& forms, CaseFolding& folding, std::uint64_t since)
    : folding_(folding), since_(since) {
  for (const WideText* form : {&forms.named, &forms.long_form, &forms.short_form, &forms.final_form}) {
    if (!form->empty() && Comparable(folding, form->view(), forms_[count_]) && !forms_[count_].empty()) ++count_;
  }
}

Hold FolderJudge::Judge(const ProgramFacts& facts) {
  WideText image, folder;
  if (Comparable(folding_, facts.image.view(), image) && Inside(image.view())) return Hold::kToItsEnd;
  // What it will work in is not known yet: judged again in a moment.
  if (facts.starting) return Hold::kWhileItWorks;
  if (!Comparable(folding_, facts.current_folder.view(), folder)) folder.Resize(0);
  if (Inside(folder.view())) return Hold::kWhileItWorks;
  if (facts.command_line.empty()) return Hold::kNot;
  WideText line, decoded;
  if (!line.Assign(facts.command_line.view())) return Hold::kNot;
  Prepare(folding_, line);
  if (Named(line.view()) || NamedRelative(line, folder.view())) return Hold::kWhileItWorks;
  if (PercentDecoded(facts.command_line.view(), decoded)) {
    Prepare(folding_, decoded);
    if (Named(decoded.view()) || NamedRelative(decoded, folder.view())) return Hold::kWhileItWorks;
  }
  return Hold::kNot;
}

// Whether `path` (comparable) is the folder or lies inside it.
bool FolderJudge::Inside(View path) {
  if (path.empty()) return false;
  for (int i = 0; i < count_; ++i) {
    const View form = forms_[i].view();
    if (path.starts_with(form) && (path.size() == form.size() || path[form.size()] == L'\\')) return true;
  }
  return false;
}

// Whether the prepared `line` names the folder or a path inside it, at any
// of its mentions.
bool FolderJudge::Named(View line) {
  for (int i = 0; i < count_; ++i) {
    const View form = forms_[i].view();
    for (std::size_t at = line.find(form); at != View::npos; at = line.find(form, at + 1)) {
      const std::size_t end = at + form.size();
      if (end == line.size() || EndsAPath(line[end])) return true;
    }
  }
  return false;
}

// Whether an argument of the prepared `line`, or what follows the first "="
// in it (/D=..., INSTALLDIR=...), names a path inside the folder once it is
// taken relative to `current_folder` (comparable) and its "." and ".." are
// resolved.
bool FolderJudge::NamedRelative(const WideText& line, View current_folder) {
  bool named = false;
  ForEachArgument(line.view(), [&](View argument) {
    const std::size_t equals = argument.find(L'=');
    for (View path : {argument, equals == View::npos ? View() : From(argument, equals + 1)}) {
      if (named || path.empty()) continue;
      WideText full, resolved;
      const bool relative = !(path.size() >= 2 && path[1] == L':') && path[0] != L'\\';
      if (relative) {
        if (current_folder.empty() || !full.Assign(current_folder) || !full.Append(L"\\") || !full.Append(path))
          continue;
      } else if (!full.Assign(path)) {
        continue;
      }
      named = Normalised(full.view(), resolved) && Inside(resolved.view());
    }
  });
  return named;
}
