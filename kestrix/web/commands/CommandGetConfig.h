/*
 * Declares getConfig, which stores two URLs given at construction and answers every request with
 * them, a fixed local pictures path and a version string.
 */
#pragma once
// "getConfig": where the page finds aircraft photos, and the version.

#include <string>

#include "BaseJsonCommand.h"

class CommandGetConfig : public BaseJsonCommand {
 public:
  static constexpr const char* kLocalPicturesUrl = "/img/pics/";
  static constexpr const char* kVersion = "v.20181201";

  CommandGetConfig(std::string vrsUrl, std::string picturesUrl)
      : vrsUrl_(std::move(vrsUrl)), picturesUrl_(std::move(picturesUrl)) {}
  void execute(const std::shared_ptr<HttpRequest>& request, const JsonValue& requestDocument,
               JsonValue& reply) override;
  const char* name() const override { return "getConfig"; }

 private:
  // Sent exactly as given; nothing checks either URL.
  std::string vrsUrl_;
  std::string picturesUrl_;
};
