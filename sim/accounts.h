#pragma once

#include <QString>
#include <vector>

namespace sim {

// One user of the simulated DVR: what it may log in with, and what the client check grants it.
struct Account {
  QString userName;
  QString password;
  bool mayView = true;
  bool mayRecord = true;
};

// The web host's announcement carries no user name or password, so a client it set up logs in
// with empty ones: that is the default account.
inline std::vector<Account> defaultAccounts() {
  return {Account{}};
}

// The account with this user name and password, or null.
inline const Account* findAccount(const std::vector<Account>& accounts, const QString& userName,
                                  const QString& password) {
  for (const Account& a : accounts) {
    if (a.userName == userName && a.password == password) return &a;
  }
  return nullptr;
}

}  // namespace sim
