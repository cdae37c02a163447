// Writing the model back as WordprocessingML. Only parts whose stories changed are rebuilt: the
// story container's children are regenerated from the units (tables from their cell and row marks,
// containers from their block events, runs from runs of equal properties), everything else in the
// part stays as read. Shells parsed once per save are copied for every run and paragraph.
#include <cstring>
#include <string>
#include <unordered_map>

#include "automation/model/utf.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {

using model::Anchor;
using model::AnchorKind;
using model::BlockEvent;
using model::Mark;
using model::Para;
using model::Story;

namespace {

constexpr unsigned kFragment = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments;

class Writer {
 public:
  explicit Writer(model::DocModel& m) : m_(m) {}

  void WriteStory(const Story& story, pugi::xml_node container) {
    std::vector<Entry> stack;
    stack.push_back(Entry{container, container, Entry::Root, 0, false});
    int level = 0;

    auto top = [&]() -> Entry& { return stack.back(); };
    auto pop = [&]() {
      if (top().kind != Entry::Wrap) --level;
      stack.pop_back();
    };
    auto popTo = [&](int l) {
      while (stack.size() > 1 && ((top().kind != Entry::Wrap && level > l) ||
                                  (top().kind == Entry::Wrap && top().level > l)))
        pop();
    };
    auto openTo = [&](int l) {
      while (level < l) {
        const char* name = level % 3 == 0 ? "w:tbl" : level % 3 == 1 ? "w:tr" : "w:tc";
        Entry::Kind kind = level % 3 == 0 ? Entry::Tbl : level % 3 == 1 ? Entry::Tr : Entry::Tc;
        pugi::xml_node n = top().content.append_child(name);
        ++level;
        stack.push_back(Entry{n, n, kind, level, false});
      }
    };
    auto apply = [&](const BlockEvent& e) {
      if (e.kind == BlockEvent::Close) {
        std::size_t k = stack.size();
        while (k > 1 && !(stack[k - 1].kind == Entry::Wrap && stack[k - 1].level == e.level)) --k;
        if (k <= 1) return;  // nothing to close: an edit dropped its opening
        while (stack.size() >= k) pop();
        return;
      }
      popTo(e.level);
      openTo(e.level);
      if (e.kind == BlockEvent::Opaque) {
        const std::string& b = m_.Blob(e.blob);
        top().content.append_buffer(b.data(), b.size(), kFragment);
        return;
      }
      pugi::xml_node n = top().content.append_copy(ShellNode(e.blob));
      pugi::xml_node content = ContentNode(n);
      stack.push_back(Entry{n, content, Entry::Wrap, level, false});
    };

    for (std::size_t i = 0; i < story.Count(); ++i) {
      const Para& p = story.At(i);
      int d = p.depth;
      int keep = 3 * (d - p.tableStarts);
      if (level > keep) popTo(keep);
      for (const BlockEvent& e : p.before) apply(e);
      int target = p.mark == Mark::RowEnd ? 3 * d - 1 : 3 * d;
      if (target < 0) target = 0;
      popTo(target);
      openTo(target);
      if (p.mark == Mark::RowEnd) {
        FillShell(top().node, p.cellProps);
        for (std::size_t k = stack.size(); k-- > 1;) {
          if (stack[k].kind != Entry::Tbl) continue;
          if (!stack[k].filled) FillShell(stack[k].node, p.tableProps);
          stack[k].filled = true;
          break;
        }
      } else {
        WriteParagraph(p, top().content);
        if (p.mark == Mark::CellEnd) FillShell(top().node, p.cellProps);
      }
      for (const BlockEvent& e : p.after) apply(e);
      if (p.mark == Mark::CellEnd) popTo(3 * d - 1);
      if (p.mark == Mark::RowEnd) popTo(3 * d - 2);
    }
  }

 private:
  struct Entry {
    pugi::xml_node node;
    pugi::xml_node content;
    enum Kind { Root, Tbl, Tr, Tc, Wrap } kind;
    int level;
    bool filled;
  };

  static pugi::xml_node ContentNode(pugi::xml_node n) {
    if (std::strcmp(LocalName(n.name()), "sdt") == 0) {
      pugi::xml_node c = n.child("w:sdtContent");
      return c ? c : n.append_child("w:sdtContent");
    }
    return n;
  }

  pugi::xml_node Parse(const std::string& xml, std::unordered_map<std::uint32_t, pugi::xml_node>& cache,
                       std::uint32_t key) {
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // Every paragraph has a shell of its own, mostly the same few texts: each text is parsed once.
    auto same = parsed_.find(xml);
    if (same != parsed_.end()) {
      cache.emplace(key, same->second);
      return same->second;
    }
    pugi::xml_node holder = store_.append_child("k");
    holder.append_buffer(xml.data(), xml.size(), kFragment);
    pugi::xml_node n = holder.first_child();
    cache.emplace(key, n);
    parsed_.emplace(xml, n);
    return n;
  }

  pugi::xml_node ShellNode(std::uint32_t blob) { return Parse(m_.Blob(blob), blobs_, blob); }
  pugi::xml_node RunNode(std::uint32_t run) {
    const std::string& props = m_.Run(run).props;
    if (props.empty()) return pugi::xml_node();
    return Parse(props, runs_, run);
  }

  void FillShell(pugi::xml_node target, std::uint32_t blob) {
    if (blob == 0) return;
    pugi::xml_node shell = ShellNode(blob);
    for (pugi::xml_attribute a : shell.attributes())
      if (!target.attribute(a.name())) target.append_attribute(a.name()) = a.value();
    pugi::xml_node last;
    for (pugi::xml_node c : shell.children())
      last = last ? target.insert_copy_after(c, last) : target.prepend_copy(c);
  }

  pugi::xml_node NewRun(pugi::xml_node parent, std::uint32_t run) {
    pugi::xml_node shell = RunNode(run);
    return shell ? parent.append_copy(shell) : parent.append_child("w:r");
  }

  static void AppendText(pugi::xml_node r, std::u16string_view text) {
    std::u16string pending;  // the characters for the next w:t
    auto flush = [&]() {
      if (pending.empty()) return;
      pugi::xml_node t = r.append_child("w:t");
      if (pending.front() == u' ' || pending.back() == u' ' || pending.find(u"  ") != pending.npos)
        t.append_attribute("xml:space") = "preserve";
      t.append_child(pugi::node_pcdata).set_value(Utf16ToUtf8(pending).c_str());
      pending.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
      // Plain characters go over as a stretch; other control characters than these are dropped.
      std::size_t j = i;
      while (j < text.size() && text[j] >= 0x20) ++j;
      pending.append(text.substr(i, j - i));
      if (j == text.size()) break;
      char16_t c = text[j];
      i = j + 1;
      if (c != u'\t' && c != u'\v' && c != u'\f' && c != 0x0e) continue;
      flush();
      if (c == u'\t') {
        r.append_child("w:tab");
      } else if (c == u'\v') {
        r.append_child("w:br");
      } else if (c == u'\f') {
        r.append_child("w:br").append_attribute("w:type") = "page";
      } else {
        r.append_child("w:br").append_attribute("w:type") = "column";
      }
    }
    flush();
  }

  void WriteParagraph(const Para& p, pugi::xml_node parent) {
    pugi::xml_node pn = p.props ? parent.append_copy(ShellNode(p.props)) : parent.append_child("w:p");
    std::vector<pugi::xml_node> open;
    pugi::xml_node cur = pn;
    std::size_t ai = 0;
    const std::size_t n = p.text.size();
    auto emit = [&](const Anchor& a) {
      switch (a.kind) {
        case AnchorKind::WrapOpen: {
          pugi::xml_node w = cur.append_copy(ShellNode(a.blob));
          open.push_back(w);
          cur = ContentNode(w);
          break;
        }
        case AnchorKind::WrapClose:
          if (!open.empty()) open.pop_back();
          cur = open.empty() ? pn : ContentNode(open.back());
          break;
        case AnchorKind::Shape: {
          const model::ShapeEntry& shape = m_.Shape(a.blob);
          const std::string& b = m_.Blob(shape.blob);
          cur.append_buffer(b.data(), b.size(), kFragment);
          std::vector<pugi::xml_node> boxes;
          CollectBoxes(cur.last_child(), boxes);
          for (std::size_t k = 0; k < boxes.size() && k < shape.contents.size(); ++k)
            WriteStory(*shape.contents[k], boxes[k]);
          break;
        }
        default: {
          const std::string& b = m_.Blob(a.blob);
          cur.append_buffer(b.data(), b.size(), kFragment);
        }
      }
    };
    std::size_t pos = 0;
    while (true) {
      while (ai < p.anchors.size() && p.anchors[ai].offset <= pos) emit(p.anchors[ai++]);
      if (pos >= n) break;
      std::uint32_t run = p.runs[pos];
      const model::RunEntry& entry = m_.Run(run);
      if (!entry.object.empty()) {
        pugi::xml_node r = NewRun(cur, run);
        r.append_buffer(entry.object.data(), entry.object.size(), kFragment);
        ++pos;
        continue;
      }
      std::size_t limit = ai < p.anchors.size() ? p.anchors[ai].offset : n;
      std::size_t end = pos + 1;
      while (end < limit && p.runs[end] == run) ++end;
      AppendText(NewRun(cur, run), std::u16string_view(p.text).substr(pos, end - pos));
      pos = end;
    }
  }

  static void CollectBoxes(pugi::xml_node n, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (std::strcmp(LocalName(c.name()), "txbxContent") == 0) {
        out.push_back(c);
        continue;
      }
      CollectBoxes(c, out);
    }
  }

  model::DocModel& m_;
  pugi::xml_document store_;
  std::unordered_map<std::uint32_t, pugi::xml_node> blobs_;
  std::unordered_map<std::uint32_t, pugi::xml_node> runs_;
  std::unordered_map<std::string, pugi::xml_node> parsed_;  // by text
};

}  // namespace

void OoxmlDocument::Flush() {
  Writer writer(model_);
  for (auto& part : parts_) {
    bool dirty = false;
    for (Story* s : part->stories) dirty = dirty || s->dirty;
    if (!dirty) continue;
    pugi::xml_node c = part->xml->container;
    while (c.first_child()) c.remove_child(c.first_child());
    writer.WriteStory(*part->story, c);
    if (!part->tail.empty()) c.append_buffer(part->tail.data(), part->tail.size(), kFragment);
    StringWriter out;
    part->xml->dom.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    package_.Write(part->name, std::move(out.out));
    for (Story* s : part->stories) s->dirty = false;
  }
}

void OoxmlDocument::Save(const std::string& path) {
  Flush();
  package_.SaveAs(path);
}

std::string OoxmlDocument::SaveToBytes() {
  Flush();
  return package_.SaveToBytes();
}

void OoxmlDocument::MakeDocument() {
  std::string type = package_.ContentType(mainPart_);
  if (type == "application/vnd.ms-word.template.macroEnabledTemplate.main+xml") {
    package_.SetContentTypeOverride(mainPart_, "application/vnd.ms-word.document.macroEnabled.main+xml");
    return;
  }
  auto pos = type.find(".template.");
  if (pos == std::string::npos) return;
  type.replace(pos, std::strlen(".template."), ".document.");
  package_.SetContentTypeOverride(mainPart_, type);
}

}  // namespace kestrane::word::ooxml
