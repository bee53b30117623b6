// The texts of the platform's errors.
#include "platform/messages.h"

namespace platform::messages {

std::string ResourceNotFound(std::string_view name) {
  return "Ressource " + std::string(name) + " wurde nicht gefunden";
}

std::string ResourceDamaged(std::string_view name) {
  return "Ressource " + std::string(name) +
         " ist beschädigt. Bitte laden Sie das Installationsprogramm neu herunter";
}

std::string CannotBeDone(const char* noun, const std::string& path, const char* done,
                         const std::string& reason) {
  std::string text(noun);
  text.append(" \"").append(path).append("\" kann nicht ").append(done).append(" werden. ");
  return text.append(reason);
}

std::string CannotWrite(const std::string& path, const std::string& reason) {
  return CannotBeDone("Datei", path, "geschrieben", reason);
}

std::string CannotCreate(const std::string& path, const std::string& reason) {
  return CannotBeDone("Datei", path, "erstellt", reason);
}

std::string UnsafeWorkFolder(const std::string& path, const std::string& why) {
  return "Arbeitsordner \"" + path + "\" wird nicht verwendet: " + why;
}

std::string UnsafeFolderOnTheWay(const std::string& path, const std::string& why) {
  return "Ordner \"" + path + "\" auf dem Weg zum Arbeitsordner wird nicht verwendet: " + why;
}

std::string CannotBeOpened(const std::string& reason) {
  return "kann nicht geöffnet werden. " + reason;
}

}  // namespace platform::messages
