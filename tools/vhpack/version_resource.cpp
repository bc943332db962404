#include "tools/vhpack/version_resource.h"

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr size_t kFixedSize = 52;
constexpr int kMaxDepth = 4;          // VS_VERSION_INFO, StringFileInfo, a table, a string
constexpr size_t kMaxText = 255;      // characters of one text given
constexpr uint16_t kText = 1, kBinary = 0;
const char kDefaultTable[] = "040904E4";  // U.S. English, Windows Latin-1

struct Node {
  std::u16string key;
  uint16_t type = kBinary;
  std::vector<unsigned char> value;
  std::vector<Node> children;
};

uint16_t Get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Reads the node at `at`, which must end by `limit`; false if it does not.
bool ReadNode(const unsigned char* bytes, size_t at, size_t limit, int depth, Node* node) {
  if (depth > kMaxDepth || at + 6 > limit) return false;
  size_t length = Get16(bytes + at);
  uint16_t valueLength = Get16(bytes + at + 2);
  node->type = Get16(bytes + at + 4);
  if (length < 6 || length > limit - at) return false;
  size_t end = at + length, p = at + 6;
  for (; p + 2 <= end && Get16(bytes + p) != 0; p += 2) node->key += static_cast<char16_t>(Get16(bytes + p));
  if (p + 2 > end) return false;
  p = Align4(p + 2);
  size_t valueBytes = node->type == kText ? 2 * size_t{valueLength} : valueLength;
  if (p > end) p = end;
  if (valueBytes > end - p) valueBytes = end - p;
  node->value.assign(bytes + p, bytes + p + valueBytes);
  for (p = Align4(p + valueBytes); p + 6 <= end; p = Align4(p)) {
    Node child;
    size_t childLength = Get16(bytes + p);
    if (!ReadNode(bytes, p, end, depth + 1, &child)) return false;
    node->children.push_back(child);
    p += childLength;
  }
  return true;
}

void Put16(std::vector<unsigned char>* out, size_t at, size_t value) {
  (*out)[at] = static_cast<unsigned char>(value);
  (*out)[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Pad4(std::vector<unsigned char>* out) {
  while (out->size() % 4 != 0) out->push_back(0);
}

void WriteNode(const Node& node, std::vector<unsigned char>* out) {
  size_t start = out->size();
  out->resize(start + 6);
  for (char16_t c : node.key) {
    out->push_back(static_cast<unsigned char>(c));
    out->push_back(static_cast<unsigned char>(c >> 8));
  }
  out->push_back(0), out->push_back(0);
  Pad4(out);
  out->insert(out->end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) {
    Pad4(out);
    WriteNode(child, out);
  }
  Put16(out, start, out->size() - start);
  Put16(out, start + 2, node.type == kText ? node.value.size() / 2 : node.value.size());
  Put16(out, start + 4, node.type);
}

// UTF-8 as UTF-16; false if it is not UTF-8.
bool Utf16Of(const std::string& text, std::u16string* out) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= text.size()) return false;
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
    if (code >= 0x10000) {
      *out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      *out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      *out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return true;
}

std::u16string Key(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

Node* Child(Node& node, const std::u16string& key) {
  for (Node& child : node.children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

void SetString(Node& table, const char* key, const std::string& text) {
  if (text.empty()) return;
  std::u16string value;
  Utf16Of(text, &value);
  value += u'\0';
  Node* node = Child(table, Key(key));
  if (node == nullptr) {
    table.children.push_back(Node());
    node = &table.children.back();
    node->key = Key(key);
  }
  node->type = kText;
  node->value.clear();
  for (char16_t c : value) {
    node->value.push_back(static_cast<unsigned char>(c));
    node->value.push_back(static_cast<unsigned char>(c >> 8));
  }
}

void Put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void SetFixed(std::vector<unsigned char>& fixed, size_t at, const std::string& version) {
  uint32_t high = 0, low = 0;
  if (!ParseVersionNumber(version, &high, &low)) return;
  Put32(fixed, at, high);
  Put32(fixed, at + 4, low);
}

// Every table of strings, made if there is none.
void SetStrings(Node& root, const UpdaterIdentity& id) {
  Node* strings = Child(root, Key("StringFileInfo"));
  if (strings == nullptr) {
    root.children.insert(root.children.begin(), Node());
    strings = &root.children.front();
    strings->key = Key("StringFileInfo");
    strings->type = kText;
  }
  if (strings->children.empty()) {
    strings->children.push_back(Node());
    strings->children.back().key = Key(kDefaultTable);
    strings->children.back().type = kText;
  }
  for (Node& table : strings->children) {
    SetString(table, "CompanyName", id.company);
    SetString(table, "FileDescription", id.description);
    SetString(table, "FileVersion", id.fileVersion);
    SetString(table, "LegalCopyright", id.copyright);
    SetString(table, "ProductVersion", id.productVersion);
  }
}

}  // namespace

bool ParseVersionNumber(const std::string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0;
  for (size_t at = 0;;) {
    if (count == 4) return false;
    size_t end = text.find('.', at);
    std::string part = text.substr(at, end == std::string::npos ? end : end - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    for (char digit : part) parts[count] = parts[count] * 10 + static_cast<uint32_t>(digit - '0');
    if (parts[count++] > 0xFFFF) return false;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (count < 2) return false;
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
  return true;
}

std::string IdentityProblem(const UpdaterIdentity& id) {
  uint32_t high, low;
  for (const std::string* version : {&id.productVersion, &id.fileVersion}) {
    if (!version->empty() && !ParseVersionNumber(*version, &high, &low)) {
      return "a version is 2 to 4 numbers up to 65535 with full stops between them: " + *version;
    }
  }
  for (const std::string* text : {&id.description, &id.company, &id.copyright}) {
    std::u16string wide;
    if (!Utf16Of(*text, &wide)) return "not UTF-8: " + *text;
    if (wide.size() > kMaxText) return "longer than 255 characters: " + *text;
  }
  return "";
}

bool RewriteVersionResource(const unsigned char* old, size_t size, const UpdaterIdentity& id,
                            std::vector<unsigned char>* out, std::string* error) {
  Node root;
  if (!ReadNode(old, 0, size, 1, &root) || root.key != Key("VS_VERSION_INFO") ||
      root.value.size() != kFixedSize ||
      (root.value[0] | root.value[1] << 8 | root.value[2] << 16 |
       static_cast<uint32_t>(root.value[3]) << 24) != kFixedSignature) {
    *error = "the stub's version resource is damaged";
    return false;
  }
  SetFixed(root.value, 8, id.fileVersion);
  SetFixed(root.value, 16, id.productVersion);
  SetStrings(root, id);
  out->clear();
  WriteNode(root, out);
  return true;
}
