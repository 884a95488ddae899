/*
 * Looks up a content type by scanning the 47 endings in table order and returning the first that
 * matches case-insensitively, so "PHOTO.JPG" gives "image/jpeg". A name matching no ending, one
 * without any extension included, is served as "text/plain".
 */
#include "DocumentRootTypes.h"

#include <array>
#include <utility>

#include "HttpText.h"

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 47> kTypes = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".shtm", "text/html"},
    {".shtml", "text/html"},
    {".css", "text/css"},
    {".js", "application/x-javascript"},
    {".ico", "image/x-icon"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain"},
    {".torrent", "application/x-bittorrent"},
    {".wav", "audio/x-wav"},
    {".mp3", "audio/x-mp3"},
    {".mid", "audio/mid"},
    {".m3u", "audio/x-mpegurl"},
    {".ogg", "application/ogg"},
    {".ram", "audio/x-pn-realaudio"},
    {".ra", "audio/x-pn-realaudio"},
    {".xml", "text/xml"},
    {".json", "text/json"},
    {".xslt", "application/xml"},
    {".xsl", "application/xml"},
    {".doc", "application/msword"},
    {".exe", "application/octet-stream"},
    {".zip", "application/x-zip-compressed"},
    {".xls", "application/excel"},
    {".tgz", "application/x-tar-gz"},
    {".tar", "application/x-tar"},
    {".gz", "application/x-gunzip"},
    {".arj", "application/x-arj-compressed"},
    {".rar", "application/x-arj-compressed"},
    {".rtf", "application/rtf"},
    {".pdf", "application/pdf"},
    {".swf", "application/x-shockwave-flash"},
    {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".webm", "video/webm"},
    {".mov", "video/quicktime"},
    {".mp4", "video/mp4"},
    {".m4v", "video/x-m4v"},
    {".asf", "video/x-ms-asf"},
    {".avi", "video/x-msvideo"},
    {".bmp", "image/bmp"},
    {".ttf", "application/x-font-ttf"},
}};

}  // namespace

std::string_view documentRootContentType(std::string_view fileName) {
  for (const auto& [ending, type] : kTypes) {
    if (endsWithIgnoreCase(fileName, ending)) return type;
  }
  return "text/plain";
}
