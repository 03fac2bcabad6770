import { firstValueFrom } from 'rxjs';
import { I18nService } from '../core/i18n/i18n.service';
import { NotifyService } from '../core/notify.service';
import { SpendingApiService } from './spending-api';
import { SpendingAccount, SpendingCategory } from './spending-types';

/** Accounts and categories for a booking form; a list that failed to load is null (after its notice). */
export async function loadBookingLists(
  api: SpendingApiService,
  notify: NotifyService,
  i18n: I18nService,
  includeArchived: boolean,
): Promise<{ accounts: SpendingAccount[] | null; categories: SpendingCategory[] | null }> {
  const [accounts, categories] = await Promise.allSettled([
    firstValueFrom(api.accounts(), { defaultValue: null }),
    firstValueFrom(api.categories(includeArchived), { defaultValue: null }),
  ]);
  if (accounts.status === 'rejected') notify.showError(accounts.reason, i18n.t('Loading accounts failed'));
  if (categories.status === 'rejected')
    notify.showError(categories.reason, i18n.t('Loading categories failed'));
  return {
    accounts: accounts.status === 'fulfilled' ? accounts.value : null,
    categories: categories.status === 'fulfilled' ? categories.value : null,
  };
}
