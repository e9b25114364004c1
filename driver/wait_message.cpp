// The wait message by the user's language.

#include "driver/wait_message.h"

#include "base/stub_identity.h"
#include "base/utf8.h"

// The primary language is the low ten bits of the identifier, and the sublanguage bits above them
// are dropped. So 0x0407 and 0x0807 both reduce to 7 and count as German.
bool IsGerman(unsigned language_id) {
  constexpr unsigned kPrimaryLanguageMask = 0x3FF;
  constexpr unsigned kGerman = 0x07;
  return (language_id & kPrimaryLanguageMask) == kGerman;
}

const wchar_t* WaitMessageFor(unsigned language_id) {
  return IsGerman(language_id) ? L"Bitte warten: Dateien werden entpackt" : L"Please wait: Files extract";
}

// Title and message are chosen separately. A German user whose record has a German title but no
// German message gets that title, with the record's plain message, or the built-in German message
// when that is empty too. The first failed assignment or append returns false, and later texts
// stay untouched.
bool ChooseWindowTexts(const Settings& settings, unsigned language_id, WideText& title, WideText& message) {
  const bool german = IsGerman(language_id);
  const std::string_view chosen_title = german && !settings.german_title.empty() ? settings.german_title : settings.title;
  const std::string_view chosen_message =
      german && !settings.german_message.empty() ? settings.german_message : settings.message;
  // The record's texts were checked as UTF-8 when it was read.
  return (chosen_title.empty() ? title.Assign(kWideWindowTitle) : title.Resize(0) && AppendUtf8(chosen_title, title)) &&
         (chosen_message.empty() ? message.Assign(WaitMessageFor(language_id))
                                 : message.Resize(0) && AppendUtf8(chosen_message, message));
}
