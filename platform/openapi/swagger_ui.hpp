// The interactive documentation page (Swagger UI): its static files are
// embedded in the binary; the page reads one OpenAPI document from a URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::openapi {

struct Asset {
  std::string_view content_type;
  std::string_view body;
};

class SwaggerUi {
 public:
  // `base_path`: where the page is mounted, e.g. "/api/swagger-ui"; its
  // files are served below it. `document_url`: the document the page shows.
  SwaggerUi(std::string base_path, std::string_view document_url);

  const std::string& base_path() const { return base_path_; }
  // The page itself (served at the base path and at base path + "/").
  Asset index() const { return {"text/html; charset=utf-8", index_html_}; }
  // A file below the base path by its name ("swagger-ui.css", ...).
  std::optional<Asset> file(std::string_view name) const;

 private:
  std::string base_path_;
  std::string index_html_;
  std::string initializer_js_;
};

}  // namespace platform::openapi
