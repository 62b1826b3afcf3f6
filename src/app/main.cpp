// db-client: the Database Client window.

#include "app/startup.hpp"

int main() {
    dbc::ui::launch::run_or_exit(dbc::make_descriptor());
}
