// Endpoint families: each adds its routes to the table. A new screen's endpoints go into
// a new family file (or the family they belong to) and one line in install_routes().
#pragma once

#include "http/route_table.h"
#include "routes/context.h"

namespace qv::svc {

void add_auth_routes(RouteTable& table, ServiceContext& context);
void add_market_routes(RouteTable& table, ServiceContext& context);
void add_user_routes(RouteTable& table, ServiceContext& context);
void add_client_routes(RouteTable& table, ServiceContext& context);
void add_interpretation_routes(RouteTable& table, ServiceContext& context);
void add_smart_money_routes(RouteTable& table, ServiceContext& context);
void add_news_routes(RouteTable& table, ServiceContext& context);

inline void install_routes(RouteTable& table, ServiceContext& context) {
    add_auth_routes(table, context);
    add_market_routes(table, context);
    add_user_routes(table, context);
    add_client_routes(table, context);
    add_interpretation_routes(table, context);
    add_smart_money_routes(table, context);
    add_news_routes(table, context);
}

}  // namespace qv::svc
