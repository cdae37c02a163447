// An order confirmation filled from a SQLite database: a small application of the Kestrane library.
// It opens the order and its lines as two named datasets (the template shows the order's fields
// with field tags and the lines in a dataset table), gives the shop's details and the values it
// works out itself as parameters, renders with the library's engine, and saves the report as .docx
// and, where LibreOffice is installed, PDF.
// A missing database is created with a few sample orders, so the program runs out of the box.
//
// Usage: order_confirmation [--template FILE] [--database FILE] [--order NUMBER] [--out FOLDER]
// (defaults: the template beside the program, OUT/orders.db, order 1001, the current folder)
#include <kestrane/data/sqlite.h>
#include <kestrane/host/exception.h>
#include <kestrane/host/sysutils.h>
#include <kestrane/component.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>

namespace {

// The sample shop: three orders, one with three lines.
const char* const kSampleData = R"sql(
CREATE TABLE orders (number INTEGER PRIMARY KEY, ordered_on TEXT, customer TEXT, address TEXT,
                     city TEXT);
CREATE TABLE order_lines (number INTEGER, line INTEGER, article TEXT, description TEXT,
                          quantity INTEGER, price REAL);
INSERT INTO orders VALUES
  (1001, '2026-03-02', 'Ada Lovelace', '12 St James''s Square', 'London SW1Y 4JH'),
  (1002, '2026-03-05', 'Charles Babbage', '1 Dorset Street', 'London W1U 4EG'),
  (1003, '2026-03-09', 'Mary Somerville', '8 Royal Terrace', 'Edinburgh EH7 5AB');
INSERT INTO order_lines VALUES
  (1001, 1, 'KB-220', 'Brass gear wheel, 40 teeth', 4, 12.5),
  (1001, 2, 'KB-310', 'Punched card stock, box of 500', 2, 19.9),
  (1001, 3, 'KB-007', 'Difference engine manual', 1, 45.0),
  (1002, 1, 'KB-220', 'Brass gear wheel, 40 teeth', 12, 12.5),
  (1003, 1, 'KB-400', 'Orrery, tabletop', 1, 240.0);
)sql";

void CreateSampleDatabase(const std::string& path) {
  kestrane::TSQLiteQuery setup;
  setup.SetDatabaseName(path);
  setup.SetReadOnly(false);
  setup.SetSQL(kSampleData);
  setup.ExecSQL();
}

// The template installed beside the program.
std::string TemplateBesideProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / "order-confirmation.docx";
}

struct Options {
  std::string templateFile = TemplateBesideProgram();
  std::string database;  // default: orders.db in the output folder
  std::string order = "1001";
  std::string out = ".";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  const std::map<std::string, std::string Options::*> kValues = {
      {"--template", &Options::templateFile},
      {"--database", &Options::database},
      {"--order", &Options::order},
      {"--out", &Options::out}};
  for (int i = 1; i < argc; ++i) {
    auto it = kValues.find(argv[i]);
    if (it == kValues.end() || i + 1 == argc)
      throw kestrane::Exception(std::string("usage: ") + argv[0] +
                                " [--template FILE] [--database FILE] [--order NUMBER] [--out FOLDER]");
    options.*(it->second) = argv[++i];
  }
  if (options.database.empty()) options.database = options.out + "/orders.db";
  return options;
}

void Run(const Options& options) {
  std::filesystem::create_directories(options.out);
  if (!std::filesystem::exists(options.database)) CreateSampleDatabase(options.database);

  // The datasets stay the application's: the engine only reads them while it renders.
  kestrane::TSQLiteQuery order;
  order.SetDatabaseName(options.database);
  order.SetSQL(
      "SELECT number, ordered_on, customer, address, city,"
      " (SELECT printf('%.2f', SUM(quantity * price)) FROM order_lines l"
      "   WHERE l.number = o.number) AS total"
      " FROM orders o WHERE number = :NUMBER");
  order.SetParam("NUMBER", std::int64_t{kestrane::StrToInt(options.order)});
  order.Open();
  if (order.IsEmpty()) throw kestrane::Exception("There is no order " + options.order);

  kestrane::TSQLiteQuery items;
  items.SetDatabaseName(options.database);
  items.SetSQL(
      "SELECT article, description, quantity, price, quantity * price AS amount"
      " FROM order_lines WHERE number = :NUMBER ORDER BY line");
  items.SetParam("NUMBER", std::int64_t{kestrane::StrToInt(options.order)});
  items.Open();

  const int count = items.RecordCount();
  kestrane::ComponentInputs in;
  in.params = {{"SHOP", "Kestrane Hardware Ltd."},
               {"SHOP_ADDRESS", "4 Foundry Lane, Sheffield S1 2AB"},
               {"DELIVERY_DAYS", "3"},
               {"ITEM_COUNT", std::to_string(count) + (count == 1 ? " item" : " items")},
               {"CONFIRMED_ON", kestrane::FormatDateTime("yyyy-mm-dd", kestrane::Date())}};
  in.open = {{"ORDER", &order}, {"ITEMS", &items}};
  // Anything the template names that nothing answers is told here, and left blank.
  in.onWarning = [](const std::string& message) { std::cerr << message << "\n"; };

  kestrane::Engine engine;
  const kestrane::Document report = engine.Render(options.templateFile, in);
  const std::string base = options.out + "/order-" + options.order;
  report.Save(base + ".docx");
  std::cout << base << ".docx\n";
  try {
    report.Save(base + ".pdf");  // written whole or not at all
    std::cout << base << ".pdf\n";
  } catch (const kestrane::Error& e) {
    if (e.kind() != kestrane::Error::Kind::Output) throw;
    std::cerr << "order_confirmation: no PDF: " << e.what() << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(ParseOptions(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "order_confirmation: " << e.what() << "\n";
    return 1;
  }
}
