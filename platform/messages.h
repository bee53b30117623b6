// The texts of the errors the platform raises, written once for both backends.
//
// Texts of our own spell umlauts as ae, oe, ue (and no sharp s): the program shows them through
// the ANSI calls of whatever code page the machine has, and a terminal shows them as UTF-8, and
// plain ASCII reads the same in both.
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
inline constexpr const char* BelongsToAnotherUser = "gehoert einem anderen Benutzer";
inline constexpr const char* OthersMayWriteIntoIt = "andere Benutzer duerfen hineinschreiben";
inline constexpr const char* OthersMayRenameInIt =
    "andere Benutzer duerfen darin umbenennen und loeschen (kein Sticky-Bit)";
inline constexpr const char* IsNoFolder = "ist kein Ordner";
inline constexpr const char* IsNoAbsolutePath = "ist kein absoluter Pfad eines Ordners";
inline constexpr const char* CannotBeChecked = "kann nicht geprueft werden";
inline constexpr const char* LinkCannotBeRead = "symbolischer Link kann nicht gelesen werden";
// "kann nicht geoeffnet werden. <the system's text>".
std::string CannotBeOpened(const std::string& reason);

}  // namespace platform::messages
