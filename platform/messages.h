// The texts of the errors the platform raises, written once for both backends, in UTF-8 like
// every text of the program.
#pragma once

#include <string>
#include <string_view>

namespace platform::messages {

// EResNotFound: "Ressource <name> wurde nicht gefunden", with the name as asked.
std::string ResourceNotFound(std::string_view name);
// EResDamaged: "Ressource <name> ist beschädigt. Bitte laden Sie das Installationsprogramm neu
// herunter", with the name as asked.
std::string ResourceDamaged(std::string_view name);
// "<noun> "<path>" kann nicht <done> werden. <reason>": the form of every text that names a file
// or folder an operation failed on, with the system's reason (one join for all of them keeps the
// pre-installer small).
std::string CannotBeDone(const char* noun, const std::string& path, const char* done,
                         const std::string& reason);
// EFCreateError: "Datei "<path>" kann nicht erstellt werden. <the system's text>".
std::string CannotCreate(const std::string& path, const std::string& reason);
// EWriteError: "Datei "<path>" kann nicht geschrieben werden. <the system's text>".
std::string CannotWrite(const std::string& path, const std::string& reason);

// EUnsafeFolder, for the work folder and for a folder on the way to it, with one of the reasons
// below.
std::string UnsafeWorkFolder(const std::string& path, const std::string& why);
std::string UnsafeFolderOnTheWay(const std::string& path, const std::string& why);
inline constexpr const char* IsALink = "ist ein symbolischer Link";
inline constexpr const char* IsALinkOrJunction =
    "ist ein symbolischer Link oder eine Verzeichnisverbindung";
inline constexpr const char* IsAnotherUsersLink =
    "ist ein symbolischer Link eines anderen Benutzers";
inline constexpr const char* BelongsToAnotherUser = "gehört einem anderen Benutzer";
inline constexpr const char* OthersMayWriteIntoIt = "andere Benutzer dürfen hineinschreiben";
inline constexpr const char* OthersMayRenameInIt =
    "andere Benutzer dürfen darin umbenennen und löschen (kein Sticky-Bit)";
// Windows: the rights of the work folder (platform/win32/folder_security_win32.h).
inline constexpr const char* HasNoAccessList = "hat keine Zugriffsliste, jeder darf alles";
inline constexpr const char* OthersMayDeleteInIt = "andere Benutzer dürfen darin löschen";
inline constexpr const char* OthersMayDeleteIt = "andere Benutzer dürfen ihn löschen";
inline constexpr const char* OthersMayChangeItsRights =
    "andere Benutzer dürfen seine Rechte oder seinen Besitzer ändern";
inline constexpr const char* OthersMayChangeTheFilesInIt =
    "andere Benutzer dürfen die Dateien darin ändern oder löschen";
inline constexpr const char* HasAnEntryThatCannotBeChecked =
    "hat einen Eintrag in seiner Zugriffsliste, der nicht geprüft werden kann";
inline constexpr const char* IsNoFolder = "ist kein Ordner";
inline constexpr const char* IsNoAbsolutePath = "ist kein absoluter Pfad eines Ordners";
inline constexpr const char* CannotBeChecked = "kann nicht geprüft werden";
inline constexpr const char* LinkCannotBeRead = "symbolischer Link kann nicht gelesen werden";
// "kann nicht geöffnet werden. <the system's text>".
std::string CannotBeOpened(const std::string& reason);

}  // namespace platform::messages
