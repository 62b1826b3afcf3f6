// The CSV import form on real files: the format found, the preview, the mapping by name and its
// edits, the new table's types, and the plans (or refusals) Import makes of them.

#include "app/import/csv_import_form.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dbc {
namespace {

class CsvImportFormTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(m_path); }

    std::filesystem::path const& file(std::string const& text) {
        std::ofstream out(m_path, std::ios::binary);
        out << text;
        return m_path;
    }

    std::filesystem::path m_path =
        std::filesystem::temp_directory_path() / fmt::format("dbc_import_form_{}.csv", ::getpid());
};

CsvImportTarget items(EngineKind engine = EngineKind::Postgres) {
    return {engine, "public", "items", {"id", "name", "total", "note"}};
}

TEST_F(CsvImportFormTest, MapsByNameAndLetsEveryColumnBeChanged) {
    auto form = CsvImportForm::open(file("\xEF\xBB\xBFTOTAL;Name;extra\n1;a;x\n2;\"b;c\";y\n"),
                                    CsvImportMode::IntoTable, items());
    ASSERT_TRUE(form) << form.error();
    EXPECT_EQ(form->encoding_label(), "UTF-8 with byte order mark");
    EXPECT_EQ(form->delimiter_label(), "Semicolon");
    EXPECT_TRUE(form->format().header);
    EXPECT_EQ(form->file_columns(), (std::vector<std::string>{"TOTAL", "Name", "extra"}));
    EXPECT_EQ(form->preview(),
              (std::vector<std::vector<std::string>>{{"1", "a", "x"}, {"2", "b;c", "y"}}));
    // id and note are not in the file: their defaults.
    EXPECT_EQ(form->mapped(0), std::nullopt);
    EXPECT_EQ(form->mapped(1), 1u);
    EXPECT_EQ(form->mapped(2), 0u);
    EXPECT_EQ(form->mapped(3), std::nullopt);
    // note takes the file's third column; stepping back from none wraps to the last column.
    form->step_mapping(3, -1);
    EXPECT_EQ(form->mapped(3), 2u);
    auto plan = form->plan();
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->columns,
              (std::vector<CsvColumnMapping>{{1, "name"}, {0, "total"}, {2, "note"}}));
    EXPECT_EQ(plan->table, "items");
    EXPECT_EQ(plan->format.delimiter, ';');
    EXPECT_FALSE(plan->create_sql);

    // Without the header, the first line is data and the columns have numbers for names:
    // nothing maps by name any more, and Import says so.
    form->toggle_header();
    EXPECT_EQ(form->file_columns(), (std::vector<std::string>{"column 1", "column 2", "column 3"}));
    EXPECT_EQ(form->preview().size(), 3u);
    auto unmapped = form->plan();
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.error(), k_import_nothing_mapped);

    // Another delimiter reads other columns.
    form->toggle_header();
    form->step_delimiter(-1); // semicolon → comma
    EXPECT_EQ(form->delimiter_label(), "Comma");
    EXPECT_EQ(form->file_columns().size(), 1u);
}

TEST_F(CsvImportFormTest, RefusesWhatCannotBeImported) {
    struct Case {
        char const* name;
        std::string text;
        std::string error;
    };
    Case const cases[] = {
        {"empty file", "", k_import_empty_file},
        {"blank lines only", "\n\r\n\n", k_import_empty_file},
        {"UTF-16", std::string("\xFF\xFEi\0d\0", 6), k_utf16_refused},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = CsvImportForm::open(file(c.text), CsvImportMode::IntoTable, items());
        ASSERT_FALSE(form);
        EXPECT_EQ(form.error(), c.error);
    }
    auto missing =
        CsvImportForm::open(m_path.string() + ".missing", CsvImportMode::IntoTable, items());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Couldn't open ")) << missing.error();
}

TEST_F(CsvImportFormTest, RaggedPreviewIsShownAndRefused) {
    auto form = CsvImportForm::open(file("id,name\n1,a\n2\n"), CsvImportMode::IntoTable, items());
    ASSERT_TRUE(form) << form.error();
    ASSERT_TRUE(form->preview_error());
    EXPECT_EQ(*form->preview_error(), "Line 3: 1 values where the file has 2 columns");
    auto plan = form->plan();
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), *form->preview_error());
}

TEST_F(CsvImportFormTest, NewTableGetsGuessedTypesThatCanBeChanged) {
    auto form = CsvImportForm::open(file("n,price,day,flag,label\n1,2.5,2024-01-31,true,x\n"
                                         "2,3,2024-02-01,false,\n"),
                                    CsvImportMode::CreateTable,
                                    CsvImportTarget{EngineKind::Postgres, "public", {}, {}});
    ASSERT_TRUE(form) << form.error();
    // The file's name is the table's first name.
    EXPECT_EQ(form->new_table(), m_path.stem().string());
    std::vector<GuessedType> types;
    for (std::size_t i = 0; i < 5; ++i)
        types.push_back(form->type_of(i));
    EXPECT_EQ(types,
              (std::vector<GuessedType>{GuessedType::Integer, GuessedType::Real, GuessedType::Date,
                                        GuessedType::Boolean, GuessedType::Text}));
    form->step_type(0, 1); // integer → real
    form->set_new_table("my \"prices\"");
    auto plan = form->plan();
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(*plan->create_sql,
              "CREATE TABLE \"public\".\"my \"\"prices\"\"\" (\"n\" double precision, \"price\" "
              "double precision, \"day\" date, \"flag\" boolean, \"label\" text)");
    EXPECT_EQ(plan->columns.size(), 5u);

    form->set_new_table("");
    ASSERT_FALSE(form->plan());
}

TEST_F(CsvImportFormTest, NewTableRefusesDuplicateColumnNames) {
    auto form = CsvImportForm::open(file("a,b,a\n1,2,3\n"), CsvImportMode::CreateTable,
                                    CsvImportTarget{EngineKind::Sqlite, "main", "t", {}});
    ASSERT_TRUE(form) << form.error();
    // Repeated names do not read as a header: the columns are numbered and the plan is fine.
    EXPECT_FALSE(form->format().header);
    ASSERT_TRUE(form->plan());
    form->toggle_header();
    auto plan = form->plan();
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().starts_with("Two columns are named “a”")) << plan.error();
}

} // namespace
} // namespace dbc
