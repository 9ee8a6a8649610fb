#pragma once

// Qt's own texts (the folder dialog's labels, columns and buttons, the boxes' buttons) in
// Brazilian Portuguese like the rest of the window: Qt's translation catalogue for pt_BR
// (Debian package qt6-translations-l10n), installed on the running application, and the
// Brazilian locale for what Qt formats itself (dates and sizes in the dialog).
// False when the catalogue is not there; Qt's texts then stay in English.
bool InstalaTraducaoQt();
